// Settings saved over and over by a child process that is killed with SIGKILL at random moments:
// whatever the moment, the settings file is one whole save, byte for byte either the last save
// that finished before the kill or the one that was being written.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "settings/tests/store_fixture.h"

namespace korvane::settings::testing {
namespace {

using namespace std::chrono_literals;

// Every generation changes the zoom position, the window position and the length of the stills
// folder (by up to 200 bytes, within what the loader reads back), so a file cut short, left empty
// or mixing two saves cannot pass for one.
void stamp(SettingsRecord& record, std::int32_t generation) {
    record.m_ZoomPosition = generation;
    record.m_Path = "/home/op/Pictures/" + std::string(generation % 11 * 20, 'p') + "/";
}

WindowPosition windowOf(std::int32_t generation) {
    return {generation % 200, generation % 100};
}

class SettingsKillTest : public StoreFixture {
  protected:
    // The bytes SaveSettings writes for `record` at generation `generation` over a settings
    // file that held `start`.
    std::string savedText(SettingsRecord record, const std::string& start,
                          std::int32_t generation) const {
        const std::string scratch = (dir_ / "expected.reg").string();
        std::ofstream(scratch, std::ios::binary | std::ios::trunc) << start;
        stamp(record, generation);
        platform::FileRegistryKey key(scratch);
        EXPECT_TRUE(SaveSettings(key, record, windowOf(generation)));
        std::ifstream in(scratch, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // In the child: load the file, then save generation after generation, telling the parent
    // through `pipe` each time a save has returned. Ends only when killed.
    [[noreturn]] void saveForever(std::int32_t from, int pipe) const {
        SettingsRecord record;
        {
            platform::FileRegistryKey key(file_.string());
            LoadSettings(key, record, screen_, defaults_);
        }
        for (std::int32_t generation = from;; ++generation) {
            stamp(record, generation);
            platform::FileRegistryKey key(file_.string());
            if (!SaveSettings(key, record, windowOf(generation))) {
                ::_exit(3);
            }
            if (::write(pipe, &generation, sizeof generation) != sizeof generation) {
                ::_exit(4);
            }
        }
    }

    // Files beside the settings file other than it: temporary files of saves cut off by a kill.
    int strayFiles() const {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(file_.parent_path())) {
            count += entry.path().filename() != file_.filename() ? 1 : 0;
        }
        return count;
    }
};

TEST_F(SettingsKillTest, FileIsAlwaysTheOldOrTheNewWholeSaveAfterSigkill) {
    constexpr int kRounds = 150;
    {
        SettingsRecord first;
        ASSERT_TRUE(load(first));  // writes every default: a full file to start from
        stamp(first, 0);
        ASSERT_TRUE(save(first, windowOf(0)));
    }
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> delayUs(0, 20000);
    std::int32_t from = 1;
    int killedBeforeAnySave = 0;
    int lastSaveWon = 0;
    int nextSaveWon = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", from generation " +
                     std::to_string(from));
        SettingsRecord base;
        {
            platform::FileRegistryKey key(file_.string());
            LoadSettings(key, base, screen_, defaults_);
        }
        const std::string before = fileText();
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            saveForever(from, fds[1]);
        }
        ::close(fds[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << status;

        std::int32_t last = from - 1;
        for (std::int32_t generation = 0;
             ::read(fds[0], &generation, sizeof generation) == sizeof generation;) {
            last = generation;
        }
        ::close(fds[0]);

        const std::string after = fileText();
        const std::string old = last < from ? before : savedText(base, before, last);
        const std::string next = savedText(base, before, last + 1);
        ASSERT_FALSE(after.empty());
        if (after == old) {
            (last < from ? killedBeforeAnySave : lastSaveWon) += 1;
            from = last + 1;
        } else {
            ASSERT_EQ(after, next) << "after the save of generation " << last
                                   << " the file is neither that save nor the next one";
            nextSaveWon += 1;
            from = last + 2;
        }
        platform::FileRegistryKey key(file_.string());
        ASSERT_TRUE(key.open());
        EXPECT_TRUE(key.damagedLines().empty());
    }
    std::cout << "[          ] " << kRounds << " kills: " << killedBeforeAnySave
              << " before the first save, " << lastSaveWon << " kept the last finished save, "
              << nextSaveWon
              << " found the save in flight complete; generations saved: " << from - 1
              << "; temporary files left by cut-off saves: " << strayFiles() << "\n";
}

}  // namespace
}  // namespace korvane::settings::testing
