#pragma once

// A run of the tool in a folder of its own, with its output and messages kept.

#include "cli.h"
#include "cli_analysis.h"
#include "kiss_writer.h"
#include "temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace vesk::testing {

class Cli : public ::testing::Test {
protected:
    std::string write(const std::string& name, const Bytes& bytes) {
        const auto path = m_dir / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    int run(std::vector<std::string> arguments) {
        m_out.str({});
        m_err.str({});
        // The user's own limits.ini and conf.ini stay out of the tests.
        return runCli(arguments, m_out, m_err, {m_dir / "config", m_dir / "program"});
    }

    TempFolder m_folder;
    const std::filesystem::path m_dir = m_folder.path();
    std::ostringstream m_out;
    std::ostringstream m_err;
};

} // namespace vesk::testing
