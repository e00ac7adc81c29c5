#include "open_command.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(AnswerFits, CountsOnePathAsItStands) {
    const QString folder = QStringLiteral("/logs/");
    EXPECT_TRUE(answerFits({folder + QString(2047 - folder.size(), 'a')}));
    EXPECT_FALSE(answerFits({folder + QString(2048 - folder.size(), 'a')}));
}

TEST(AnswerFits, CountsSeveralAsFolderAndNamesWithTheirSeparators) {
    // "/logs", NUL, name, NUL, name, terminating NUL; each name is 1 + nameLength long.
    const auto choice = [](int nameLength) {
        const QString name(nameLength, 'x');
        return QStringList{"/logs/a" + name, "/logs/b" + name};
    };
    const int fitting = (2048 - 5 - 1) / 2 - 1 - 1;
    EXPECT_TRUE(answerFits(choice(fitting)));
    EXPECT_FALSE(answerFits(choice(fitting + 1)));
}

TEST(WorkList, SortsThePathsWithoutCase) {
    EXPECT_EQ(workList({"/d/b.kss", "/d/A.kss", "/d/c.kss"}),
              (std::vector<std::string>{"/d/A.kss", "/d/b.kss", "/d/c.kss"}));
}

TEST(CommandLineArguments, KeepTheBytesOfEachName) {
    const char* const argv[] = {"vesk-decoder", "/logs/pass.kss", "/logs/bad\xff\xfe.kss"};
    const QStringList logs = commandLineArguments(3, argv);
    ASSERT_EQ(logs.size(), 2);
    EXPECT_EQ(workList(logs),
              (std::vector<std::string>{"/logs/bad\xff\xfe.kss", "/logs/pass.kss"}));
}

} // namespace
} // namespace vesk
