// The line protocol export against a real InfluxDB (Debian's influxdb package, started by
// tests/support/influx_server.h on loopback ports with a temporary folder): the points of the
// sample log, the same points after exporting logs again, InfluxDB's escaping, and the times
// InfluxDB cannot hold.

#include "beacon_export.h"
#include "influx_server.h"
#include "kiss_writer.h"
#include "log_reader.h"
#include "reception_time.h"
#include "temp_folder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <tuple>

namespace vesk {
namespace {

using namespace vesk::testing;

std::optional<std::string> exportLines(const BeaconList& beacons, std::string& text,
                                       std::string station = "test-station") {
    ExportOptions options;
    options.format = ExportFormat::LineProtocol;
    options.station = std::move(station);
    text.clear();
    return writeBeaconExport(
        [&text](std::string_view piece) -> std::optional<std::string> {
            text += piece;
            return std::nullopt;
        },
        beacons, options);
}

std::string lineProtocol(const BeaconList& beacons, std::string station = "test-station") {
    std::string text;
    EXPECT_EQ(exportLines(beacons, text, std::move(station)), std::nullopt);
    return text;
}

/// The rows of a query's first series, each as column name to value.
std::vector<std::map<QString, QJsonValue>> rowsOf(const std::optional<testing::HttpReply>& reply) {
    std::vector<std::map<QString, QJsonValue>> rows;
    EXPECT_TRUE(reply && reply->status == 200) << (reply ? reply->body : "no answer");
    if (!reply)
        return rows;
    const QJsonArray series = QJsonDocument::fromJson(QByteArray::fromStdString(reply->body))
                                  .object()["results"]
                                  .toArray()
                                  .at(0)
                                  .toObject()["series"]
                                  .toArray();
    for (const QJsonValue& s : series) {
        const QJsonArray columns = s.toObject()["columns"].toArray();
        for (const QJsonValue& v : s.toObject()["values"].toArray()) {
            std::map<QString, QJsonValue> row;
            for (qsizetype i = 0; i < columns.size(); ++i)
                row[columns.at(i).toString()] = v.toArray().at(i);
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

/// A time as its exact digits: a double cannot hold nanoseconds.
std::string nanos(const QJsonValue& v) {
    return QJsonDocument(QJsonArray{v})
        .toJson(QJsonDocument::Compact)
        .mid(1)
        .chopped(1)
        .toStdString();
}

class InfluxDb : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = m_server.start())
            GTEST_SKIP() << *reason;
    }
    void createDatabase(const std::string& name) {
        const auto created = m_server.query("CREATE DATABASE \"" + name + "\"");
        ASSERT_TRUE(created && created->status == 200) << (created ? created->body : "no answer");
    }
    void write(const std::string& db, const std::string& lines) {
        const auto written = m_server.write(db, lines);
        ASSERT_TRUE(written) << "no answer to the write";
        ASSERT_EQ(written->status, 204) << written->body;
    }
    InfluxServer m_server;
};

TEST_F(InfluxDb, ReadsBackTheLineProtocolExportOfTheSampleLog) {
    DecodeState state;
    readLogFile(VESK_SAMPLE_LOG, state);
    const BeaconList& beacons = state.beacons;
    ASSERT_GT(beacons.beaconCount(), 0);
    createDatabase("vesk");
    write("vesk", lineProtocol(beacons));
    // A beacon without a time goes in as a comment: the server takes the file, adds nothing.
    write("vesk", "# no reception time: vesk,log=x path=\"X\"\n");

    const auto rows = rowsOf(m_server.query("SELECT * FROM vesk ORDER BY time ASC", "vesk"));
    // The reference: the sample's stamps grow, so time order is store order; beacons sharing
    // a stamp are a nanosecond apart.
    std::vector<int> timed;
    std::map<UnixSeconds, int> shared;
    std::vector<std::string> times;
    for (int k = 1; k <= beacons.beaconCount(); ++k) {
        const UnixSeconds t = receptionTime(beacons, k);
        if (t == noTime)
            continue;
        timed.push_back(k);
        times.push_back(std::to_string(t * 1'000'000'000 + shared[t]++));
    }
    ASSERT_EQ(rows.size(), timed.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const int k = timed[i];
        SCOPED_TRACE(k);
        EXPECT_EQ(nanos(row.at("time")), times[i]);
        EXPECT_EQ(row.at("path").toString().toStdString(), beacons.path(k));
        EXPECT_EQ(row.at("time_source").toString(), "text");
        EXPECT_EQ(row.at("satellite").toString(), "VESK");
        EXPECT_EQ(row.at("station").toString(), "test-station");
        EXPECT_EQ(row.at("log").toString(), "sample.kss");
        for (int c = 0; c < channelCount; ++c) {
            const QJsonValue value = row.at(QString::fromLatin1(ChannelTable[c].caption.data(),
                                                                ChannelTable[c].caption.size()));
            const double expected = beacons.value(k, c);
            if (ChannelTable[c].display == ChannelDisplay::Number) {
                EXPECT_EQ(value.toDouble(), expected) << ChannelTable[c].caption;
            } else {
                const auto name = modeName(c, expected);
                EXPECT_EQ(value.toString().toStdString(),
                          name ? std::string(*name) : std::to_string(static_cast<int>(expected)));
            }
        }
    }
}

/// Two logs: a's beacons share a text stamp, then two binary times; b starts with a beacon
/// dated by a's last time when read after it (and with none alone).
struct TwoLogs {
    testing::TempFolder folder;
    std::string a, b;
    TwoLogs() {
        Bytes logA, logB;
        appendKiss(logA, textFrame("2021-03-01 00:00:50"));
        for (std::uint8_t v : {10, 11, 12})
            appendKiss(logA, beaconFrame({1, v}));
        appendKiss(logA, binaryTimeFrame(1'614'556'851'003));
        appendKiss(logA, beaconFrame({1, 13}));
        appendKiss(logA, binaryTimeFrame(1'614'556'852'103));
        appendKiss(logA, beaconFrame({1, 14}));
        appendKiss(logB, beaconFrame({1, 20}));
        appendKiss(logB, textFrame("2021-03-01 00:01:00"));
        appendKiss(logB, beaconFrame({1, 21}));
        appendKiss(logB, beaconFrame({1, 22}));
        a = folder.write("a.kss", logA).string();
        b = folder.write("b.kss", logB).string();
    }
    BeaconList read(std::vector<std::filesystem::path> paths) const {
        DecodeState state;
        readLogFiles(paths, state);
        return std::move(state.beacons);
    }
};

TEST_F(InfluxDb, ExportingLogsAgainAloneOrTogetherKeepsOnePointABeacon) {
    const TwoLogs logs;
    createDatabase("vesk");
    write("vesk", lineProtocol(logs.read({logs.b})));
    write("vesk", lineProtocol(logs.read({logs.a, logs.b})));
    write("vesk", lineProtocol(logs.read({logs.b})));

    const auto rows = rowsOf(m_server.query("SELECT * FROM vesk ORDER BY time ASC", "vesk"));
    // log, time, the Batt Voltage byte's value: exactly the points of a and b read together.
    const std::vector<std::tuple<std::string, std::string, double>> expected = {
        {"a.kss", "1614556850000000000", channelValue(1, 10)},
        {"a.kss", "1614556850000000001", channelValue(1, 11)},
        {"a.kss", "1614556850000000002", channelValue(1, 12)},
        {"a.kss", "1614556851003000000", channelValue(1, 13)},
        {"a.kss", "1614556852103000000", channelValue(1, 14)},
        {"b.kss", "1614556852103000000", channelValue(1, 20)}, // a's time, b's series
        {"b.kss", "1614556860000000000", channelValue(1, 21)},
        {"b.kss", "1614556860000000001", channelValue(1, 22)},
    };
    std::vector<std::tuple<std::string, std::string, double>> got;
    for (const auto& row : rows)
        got.emplace_back(row.at("log").toString().toStdString(), nanos(row.at("time")),
                         row.at("Batt Voltage").toDouble());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(rows.at(3).at("time_source").toString(), "binary");
}

TEST_F(InfluxDb, KeepsEveryCharacterOfTagsAndStringsThroughItsEscaping) {
    // A callsign with every character the protocol escapes, a log name with them, a byte
    // that is not UTF-8 and a multi-byte character, a station with spaces, commas and quotes.
    testing::TempFolder folder;
    Bytes log;
    appendKiss(log, textFrame("2021-03-01 00:00:50"));
    appendKiss(log, beaconFrame({1, 10}, "A=B C", ",\"\\ \x01="));
    const std::string name = "l,o=g \"x\\\xff\xc3\xa9.kss";
    const std::string path = folder.write(name, log).string();
    DecodeState state;
    readLogFile(path, state);
    ASSERT_EQ(state.beacons.beaconCount(), 1);
    createDatabase("vesk");
    const std::string lines = lineProtocol(state.beacons, "ground st,a=tion \"1\"");
    write("vesk", lines);
    const auto rows = rowsOf(m_server.query("SELECT * FROM vesk", "vesk"));
    ASSERT_EQ(rows.size(), 1u) << lines;
    const auto& row = rows[0];
    // The text rule first (\ and what is not UTF-8 as \xNN), then InfluxDB's escaping undone.
    EXPECT_EQ(row.at("log").toString().toStdString(), "l,o=g \"x\\x5c\\xff\xc3\xa9.kss") << lines;
    EXPECT_EQ(row.at("station").toString().toStdString(), "ground st,a=tion \"1\"") << lines;
    EXPECT_EQ(row.at("path").toString().toStdString(), "A=B C  -> ,\"\\x5c \\x01=") << lines;
    const auto series = m_server.query("SHOW SERIES", "vesk");
    ASSERT_TRUE(series);
    EXPECT_NE(series->body.find("vesk,log=l\\\\,o\\\\=g\\\\ \\\"x"), std::string::npos)
        << series->body;
}

Bytes oneBeaconAfter(const Bytes& timeFrame) {
    Bytes log;
    appendKiss(log, timeFrame);
    appendKiss(log, beaconFrame({1, 10}));
    return log;
}

TEST_F(InfluxDb, TakesTheEdgesOfItsTimesAndTheExportRefusesWhatLiesBeyond) {
    const struct {
        const char* name;
        Bytes frame;
        const char* nanos; // read back from the server; nullptr: refused
        const char* shown; // the time the refusal names
    } cases[] = {
        {"a text stamp of 1600", textFrame("1600-01-01 00:00:00"), nullptr, "1600-01-01T00:00:00Z"},
        {"the second before the first held nanosecond", textFrame("1677-09-21 00:12:43"), nullptr,
         "1677-09-21T00:12:43Z"},
        {"its millisecond, below it", binaryTimeFrame(-9'223'372'036'855), nullptr,
         "1677-09-21T00:12:43.145Z"},
        {"the first millisecond held", binaryTimeFrame(-9'223'372'036'854), "-9223372036854000000",
         nullptr},
        {"the last second held", textFrame("2262-04-11 23:47:16"), "9223372036000000000", nullptr},
        {"the last millisecond held", binaryTimeFrame(9'223'372'036'854), "9223372036854000000",
         nullptr},
        {"the millisecond after", binaryTimeFrame(9'223'372'036'855), nullptr,
         "2262-04-11T23:47:16.855Z"},
        {"the second after", textFrame("2262-04-11 23:47:17"), nullptr, "2262-04-11T23:47:17Z"},
        {"the last stamp of all", textFrame("9999-12-31 23:59:59"), nullptr,
         "9999-12-31T23:59:59Z"},
    };
    int database = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeState state;
        testing::decodeLogBytes(oneBeaconAfter(c.frame), state);
        state.beacons.recordLog("/logs/edge.kss", 1);
        ASSERT_EQ(state.beacons.beaconCount(), 1);
        std::string text;
        const auto refused = exportLines(state.beacons, text);
        if (!c.nanos) {
            ASSERT_TRUE(refused);
            EXPECT_EQ(*refused, "beacon 1: its reception time " + std::string(c.shown) +
                                    " is outside the times InfluxDB holds "
                                    "(1677-09-21T00:12:43.145224194Z to "
                                    "2262-04-11T23:47:16.854775806Z)");
            EXPECT_EQ(text, "") << "nothing written";
            continue;
        }
        ASSERT_EQ(refused, std::nullopt);
        const std::string db = "edge" + std::to_string(++database);
        createDatabase(db);
        write(db, text);
        const auto rows = rowsOf(m_server.query("SELECT * FROM vesk", db));
        ASSERT_EQ(rows.size(), 1u) << text;
        EXPECT_EQ(nanos(rows[0].at("time")), c.nanos);
    }
}

/// The dashboard's variables as Grafana fills them for a query; $timeFilter spans the sample's
/// day.
std::map<QString, QString> dashboardVariables(const QJsonObject& dashboard) {
    std::map<QString, QString> values{
        {QStringLiteral("timeFilter"),
         QStringLiteral("time >= '2021-03-01T00:00:00Z' AND time < '2021-03-02T00:00:00Z'")},
        {QStringLiteral("__interval"), QStringLiteral("1m")},
    };
    for (const QJsonValue& v : dashboard["templating"].toObject()["list"].toArray()) {
        const QJsonObject variable = v.toObject();
        const QString current = variable["current"].toObject()["value"].toString();
        // "All" stands for the variable's allValue.
        values[variable["name"].toString()] =
            current == QStringLiteral("$__all") ? variable["allValue"].toString() : current;
    }
    return values;
}

QString filled(QString query, const std::map<QString, QString>& values) {
    static const QRegularExpression name(QStringLiteral("\\$(\\w+)"));
    QString out;
    qsizetype at = 0;
    for (auto it = name.globalMatch(query); it.hasNext();) {
        const auto match = it.next();
        out += query.mid(at, match.capturedStart() - at);
        const auto value = values.find(match.captured(1));
        EXPECT_NE(value, values.end()) << match.captured(0).toStdString() << " is no variable";
        out += value == values.end() ? match.captured(0) : value->second;
        at = match.capturedEnd();
    }
    return out + query.mid(at);
}

std::set<QString> namesIn(const std::optional<HttpReply>& reply, int column) {
    std::set<QString> names;
    for (const auto& row : rowsOf(reply))
        for (const auto& [key, value] : row)
            if (key == (column == 0 ? QStringLiteral("fieldKey") : QStringLiteral("tagKey")))
                names.insert(value.toString());
    return names;
}

TEST_F(InfluxDb, EveryDashboardQueryAnswersFromTheSampleAndNamesOnlyItsFieldsAndTags) {
    QFile file(QStringLiteral(VESK_DASHBOARD));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError parsed;
    const QJsonObject dashboard = QJsonDocument::fromJson(file.readAll(), &parsed).object();
    ASSERT_EQ(parsed.error, QJsonParseError::NoError) << parsed.errorString().toStdString();
    EXPECT_EQ(dashboard["__inputs"].toArray().at(0).toObject()["pluginId"].toString(), "influxdb");

    DecodeState state;
    readLogFile(VESK_SAMPLE_LOG, state);
    createDatabase("vesk");
    write("vesk", lineProtocol(state.beacons));
    std::set<QString> known = namesIn(m_server.query("SHOW FIELD KEYS FROM vesk", "vesk"), 0);
    const std::set<QString> tags = namesIn(m_server.query("SHOW TAG KEYS FROM vesk", "vesk"), 1);
    known.insert(tags.begin(), tags.end());
    known.insert(QStringLiteral("vesk"));
    ASSERT_GT(known.size(), 10u);

    const auto values = dashboardVariables(dashboard);
    std::vector<QString> queries;
    for (const QJsonValue& v : dashboard["templating"].toObject()["list"].toArray())
        if (v.toObject()["type"].toString() == QStringLiteral("query"))
            queries.push_back(v.toObject()["query"].toString());
    std::set<QString> kinds;
    int panels = 0;
    for (const QJsonValue& p : dashboard["panels"].toArray()) {
        ++panels;
        kinds.insert(p.toObject()["type"].toString());
        for (const QJsonValue& t : p.toObject()["targets"].toArray())
            queries.push_back(t.toObject()["query"].toString());
    }
    EXPECT_EQ(panels, 7);
    EXPECT_TRUE(kinds.count(QStringLiteral("state-timeline"))) << "modes as state timelines";
    int outOfLimits = 0;
    static const QRegularExpression quoted(QStringLiteral("(AS )?\"([^\"]+)\""));
    for (const QString& query : queries) {
        SCOPED_TRACE(query.toStdString());
        // Names in double quotes are fields, tags or the measurement; after AS, a label.
        for (auto it = quoted.globalMatch(query); it.hasNext();) {
            const auto match = it.next();
            if (match.captured(1).isEmpty()) {
                EXPECT_TRUE(known.count(match.captured(2))) << match.captured(2).toStdString();
            }
        }
        const auto reply = m_server.query(filled(query, values).toStdString(), "vesk");
        ASSERT_TRUE(reply && reply->status == 200) << (reply ? reply->body : "no answer");
        EXPECT_EQ(reply->body.find("\"error\""), std::string::npos) << reply->body;
        const bool counts =
            query.contains(QStringLiteral("_low")) || query.contains(QStringLiteral("_high"));
        if (counts)
            outOfLimits += !rowsOf(reply).empty();
        else
            EXPECT_FALSE(rowsOf(reply).empty()) << reply->body;
    }
    EXPECT_GT(outOfLimits, 0) << "the sample has values out of their limits";
    // The station variable narrows to the sample's station.
    auto one = values;
    one[QStringLiteral("station")] = QStringLiteral("test-station");
    const auto reply = m_server.query(
        filled(QStringLiteral("SELECT count(\"Batt Voltage\") FROM \"vesk\" WHERE $timeFilter AND "
                              "\"station\" =~ /^$station$/"),
               one)
            .toStdString(),
        "vesk");
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->body.find(",42]]"), std::string::npos) << reply->body;
}

} // namespace
} // namespace vesk
