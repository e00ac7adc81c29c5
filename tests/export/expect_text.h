#pragma once

#include <QByteArray>
#include <QList>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vesk::testing {

/// `lines`, each followed by CR LF: a whole expected file.
inline QByteArray crlfLines(std::initializer_list<std::string_view> lines) {
    QByteArray out;
    for (const std::string_view line : lines) {
        out.append(line.data(), static_cast<qsizetype>(line.size()));
        out += "\r\n";
    }
    return out;
}

/// Compares whole files and, on a mismatch, names the first line that differs.
inline ::testing::AssertionResult sameText(const QByteArray& actual, const QByteArray& expected) {
    if (actual == expected)
        return ::testing::AssertionSuccess();
    const QList<QByteArray> a = actual.split('\n'), e = expected.split('\n');
    qsizetype line = 0;
    while (line < a.size() && line < e.size() && a[line] == e[line])
        ++line;
    const auto show = [](const QList<QByteArray>& lines, qsizetype i) {
        return i < lines.size() ? "\"" + lines[i].toStdString() + "\"" : std::string("(none)");
    };
    return ::testing::AssertionFailure()
           << "first difference in line " << line + 1 << "\n  actual:   " << show(a, line)
           << "\n  expected: " << show(e, line) << "\n(" << a.size() << " vs " << e.size()
           << " line pieces; a trailing \\r belongs to the line)";
}

} // namespace vesk::testing
