// Macro files on disk: a file is replaced whole or not at all.
#include "core/MacroFileIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A temporary directory for one test. The destructor removes it with its contents, also when a
// failed ASSERT returns from the test early.
class Folder
{
public:
    Folder()
    {
        // mkdtemp writes the name it chose over the six X's, so the pattern must be a string that
        // can be changed.
        std::string pattern = (fs::temp_directory_path() / "macro-io.XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(m_path); }
    std::string operator/(const std::string &name) const { return (m_path / name).string(); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto &entry : fs::directory_iterator(m_path))
            out.push_back(entry.path().filename().string());
        // A directory iterator gives names in no fixed order; sorting lets the tests compare the
        // whole list.
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    fs::path m_path;
};

std::string contents(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const std::string &path, const std::string &bytes)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
}

const std::string Old = "// Veltra Macro File, created 1/2/24  Time:10:00:00\r\n[MC01] OLD\r\n";

}  // namespace

TEST(MacroFileIo, ReplacesTheFileKeepingItsPermissions)
{
    Folder dir;
    const std::string path = dir / "stage.VMF";
    put(path, Old);
    // 0640 differs from the 0644 that a new file gets under the common umask 022, so permissions
    // that were not carried over would show.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

    EXPECT_EQ(macro::WriteFileBytes(path, "[MC02] NEW\r\n"), "");
    EXPECT_EQ(contents(path), "[MC02] NEW\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"stage.VMF"});
}

TEST(MacroFileIo, FailedWriteLeavesTheOldFileWhole)
{
    Folder dir;
    const std::string path = dir / "stage.VMF";
    put(path, Old);

    // The disk fills up after 1000 bytes of any file this process writes.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error instead,
    // so this has to come before the limit is lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit goes down; the hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string error = macro::WriteFileBytes(path, std::string(5000, 'N'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and handler are restored before the checks, so that they do not affect what the test
    // program writes later.
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    EXPECT_EQ(contents(path), Old);                                 // byte for byte
    EXPECT_EQ(dir.names(), std::vector<std::string>{"stage.VMF"});  // nothing left behind
}

TEST(MacroFileIo, SymbolicLinkStaysALink)
{
    Folder dir;
    const std::string target = dir / "real.VMF";
    const std::string link = dir / "link.VMF";
    put(target, Old);
    // The relative target is resolved from the link's own folder, not from the working directory.
    ASSERT_EQ(::symlink("real.VMF", link.c_str()), 0);

    EXPECT_EQ(macro::WriteFileBytes(link, "[MC02] NEW\r\n"), "");
    // Renaming a new file onto the link's path would leave a regular file here and the target with
    // its old bytes.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contents(target), "[MC02] NEW\r\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"link.VMF", "real.VMF"}));
}
