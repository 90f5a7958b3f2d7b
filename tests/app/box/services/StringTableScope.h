/*
 * Swaps the main bundle's resource path for a directory holding one string table, and restores the
 * former path before deleting it. The directory is named after the process id, so processes
 * running side by side stay apart.
 */
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/bundle.h"

// Points the application's string table at a small one of the test's own while in scope.
class StringTableScope {
public:
    explicit StringTableScope(const std::string& table)
        : m_previous(platform::Bundle::main().resourcePath()),
          m_dir(std::filesystem::temp_directory_path() / ("box-strings-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(m_dir);
        // The temporary stream closes at the end of this statement, so the table is complete
        // before the bundle points to it.
        std::ofstream(m_dir / "Localizable.strings") << table;
        platform::Bundle::main().setResourcePath(m_dir.string());
    }
    ~StringTableScope() {
        platform::Bundle::main().setResourcePath(m_previous);
        std::filesystem::remove_all(m_dir);
    }
    StringTableScope(const StringTableScope&) = delete;
    StringTableScope& operator=(const StringTableScope&) = delete;

private:
    std::string m_previous;
    std::filesystem::path m_dir;
};
