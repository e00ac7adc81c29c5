// The store model announces each change of the store, and the analysis views follow it: a new
// store at once, live beacons without working the whole store out again for each.

#include "analysis_views.h"
#include "store_model.h"
#include "ui_test_support.h"

#include <QWidget>

namespace vesk {
namespace {

using testing::numberedLog;
using testing::waitUntil;

/// The beacons of numberedLog(count, firstSecond), as a read of a.kss gives them.
DecodeState logRead(int count, int firstSecond) {
    DecodeState state;
    testing::decodeLogBytes(numberedLog(count, firstSecond), state);
    state.beacons.recordLog("a.kss", 1);
    return state;
}

/// Beacons as they come in live: numberedLog's, with their times.
std::vector<StoredBeacon> liveBeacons(int count, int firstSecond) {
    const DecodeState state = logRead(count, firstSecond);
    std::vector<StoredBeacon> beacons;
    for (int k = 1; k <= count; ++k)
        beacons.push_back(state.beacons.beacon(k).stored());
    return beacons;
}

TEST(StoreModel, AnnouncesANewStoreAndTheBeaconsAppended) {
    StoreModel store;
    int resets = 0;
    std::vector<std::pair<int, int>> appended;
    QObject::connect(&store, &StoreModel::reset, [&] { ++resets; });
    QObject::connect(&store, &StoreModel::appended,
                     [&](int first, int last) { appended.emplace_back(first, last); });
    store.replace(logRead(4, 0), "a.kss", {"a.kss", "b.kss"});
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(store.generation(), 1u);
    EXPECT_EQ(store.beaconCount(), 4);
    EXPECT_EQ(store.state().currentFile, "a.kss");
    EXPECT_EQ(store.state().logsRead, (std::vector<std::string>{"a.kss", "b.kss"}));
    store.append(liveBeacons(3, 100));
    store.append({});
    EXPECT_EQ(appended, (std::vector<std::pair<int, int>>{{5, 7}}));
    EXPECT_EQ(store.beaconCount(), 7);
    store.replace(DecodeState(), {}, {});
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(store.beaconCount(), 0);
    EXPECT_TRUE(store.state().lastStamp.empty()) << "no time carried into the next open";
}

TEST(AnalysisViews, FollowTheStoreModelAndWorkLiveBeaconsInTogether) {
    QWidget window;
    StoreModel store;
    AnalysisViews views(store, std::nullopt, &window);
    // Two passes an hour apart.
    DecodeState read = logRead(40, 0);
    testing::decodeLogBytes(numberedLog(30, 3600), read);
    views.setLogs({{"a.kss", {}, {}}});
    store.replace(std::move(read), "a.kss", {"a.kss"});
    const BeaconTableModel& table = *views.showTable()->model();
    const PassListModel& passes = *views.showPasses()->model();
    const LogHealthModel& health = *views.showHealth()->model();
    EXPECT_EQ(table.rowCount(), 70);
    EXPECT_EQ(passes.rowCount(), 2);
    EXPECT_EQ(health.rowCount(), 2); // the log and the total

    int passResets = 0, tableResets = 0, healthResets = 0, passesChanged = 0;
    QObject::connect(&views, &AnalysisViews::passesChanged, [&] { ++passesChanged; });
    EXPECT_TRUE(views.passStarts().empty()) << "found off the window's thread, then told";
    ASSERT_TRUE(waitUntil([&] { return passesChanged == 1; }));
    EXPECT_EQ(views.passStarts(), std::vector<int>{41}) << "where the chart marks a new pass";
    QObject::connect(&passes, &QAbstractItemModel::modelReset, [&] { ++passResets; });
    QObject::connect(&table, &QAbstractItemModel::modelReset, [&] { ++tableResets; });
    QObject::connect(&health, &QAbstractItemModel::modelReset, [&] { ++healthResets; });
    // Twenty live beacons, each announced on its own, two hours on: a third pass.
    constexpr int live = 20;
    for (const StoredBeacon& beacon : liveBeacons(live, 7200))
        store.append({&beacon, 1});
    EXPECT_EQ(table.rowCount(), 70 + live) << "rows are added as beacons come";
    EXPECT_EQ(passResets, 0) << "the passes wait to be worked out once";
    ASSERT_TRUE(waitUntil([&] { return passes.rowCount() == 3; }));
    EXPECT_EQ(passResets, 1);
    EXPECT_EQ(passes.passes().passes.back().beacons, live);
    EXPECT_EQ(passes.passes().passes.back().firstPosition, 71);
    ASSERT_TRUE(waitUntil([&] { return passesChanged == 2; }));
    EXPECT_EQ(views.passStarts(), (std::vector<int>{41, 71}));
    EXPECT_EQ(tableResets, 0);
    EXPECT_EQ(healthResets, 0) << "live beacons belong to no log";

    // A new store: every view shown follows at once.
    views.setLogs({});
    store.replace(logRead(5, 0), {}, {});
    EXPECT_TRUE(views.passStarts().empty());
    EXPECT_EQ(table.rowCount(), 5);
    EXPECT_EQ(passes.rowCount(), 1);
    EXPECT_EQ(health.rowCount(), 0);
}

} // namespace
} // namespace vesk
