// Test fixture of the shell tests: a scratch folder removed afterwards, a home of its own
// inside it, and the environment variables the shell reads put back as they were.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

class Scratch : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "shell-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "XDG_PICTURES_DIR", "PATH",
                              "LUMERET_PROGRAM_FOLDER", "LUMERET_MOUNTS_FILE", "LUMERET_OPENER"}) {
            const char* old = std::getenv(v);
            saved[v] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        home = root + "/home";
        std::filesystem::create_directory(home);
        setEnv("HOME", home);
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "XDG_PICTURES_DIR", "LUMERET_PROGRAM_FOLDER",
                              "LUMERET_MOUNTS_FILE", "LUMERET_OPENER"})
            ::unsetenv(v);
    }

    void TearDown() override
    {
        for (const auto& [name, value] : saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    static void setEnv(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

    // Creates the file (and its folders) with exactly these bytes.
    static void write(const std::string& path, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Names in the folder, for checking that no temporary file stayed behind.
    static std::size_t entries(const std::string& folder)
    {
        std::size_t n = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder)) ++n;
        return n;
    }

    std::string root;
    std::string home;
    std::map<std::string, std::optional<std::string>> saved;
};
