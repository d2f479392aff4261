// The user profile file: where it lives, what a query delivers, and that no failure,
// kill or second writer leaves it torn or keeps the settings from persisting.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"
#include "platform.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* APP = "vantro";
constexpr const char* KEY = "Monitor_window_data";
constexpr int SKIPPED = 77;  // exit status of a child that could not drop its privileges

using ENTRY = std::array<unsigned char, 34>;

// 34 bytes with zeros and 0xFF among them; `flip` gives a second entry differing in every byte.
ENTRY Pattern(bool flip = false) {
    ENTRY e{};
    for (size_t i = 0; i < e.size(); ++i) e[i] = static_cast<unsigned char>(i % 3 == 0 ? 0x00 : i % 3 == 1 ? 0xFF : i * 7);
    if (flip)
        for (auto& b : e) b = static_cast<unsigned char>(~b);
    return e;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Runs `body` in a child process, as an unprivileged user when the tests run as root
// (root ignores mode bits); returns the child's exit status.
int AsUnprivileged(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(SKIPPED);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Waits up to `seconds` for the child; kills it and returns -1 when it is still running.
int ExitWithin(pid_t pid, int seconds) {
    int status = 0;
    for (int waited_msec = 0; waited_msec < seconds * 1000; waited_msec += 10) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// A fresh configuration folder per test (see fixtures.h).
class Profile : public ConfigFolder {
protected:
    fs::path Vantro() const { return dir / "vantro"; }

    static BOOL Store(const ENTRY& e, const char* app = APP, const char* key = KEY) {
        return WinWriteProfileData(0, app, key, e.data(), e.size());
    }
    // Reads into a zeroed 34-byte record; *size comes back as delivered.
    static BOOL Load(ENTRY* e, USHORT* size, const char* app = APP, const char* key = KEY) {
        e->fill(0);
        *size = e->size();
        return WinQueryProfileData(0, app, key, e->data(), size);
    }
    static bool HoldsOneOf(const ENTRY& a, const ENTRY& b) {
        ENTRY got;
        USHORT size;
        return Load(&got, &size) && size == got.size() && (got == a || got == b);
    }
};

TEST_F(Profile, RoundTripKeepsEveryByteUnderItsApplicationAndKey) {
    const ENTRY a = Pattern(), b = Pattern(true);
    ASSERT_TRUE(Store(a));
    ASSERT_TRUE(Store(b, "other", KEY));
    ASSERT_TRUE(Store(b, APP, "other"));

    ENTRY got;
    USHORT size;
    ASSERT_TRUE(Load(&got, &size));
    EXPECT_EQ(size, 34);
    EXPECT_EQ(got, a);
    ASSERT_TRUE(Load(&got, &size, "other", KEY));
    EXPECT_EQ(got, b);

    const std::string text = ReadFile(ProfileFile());
    EXPECT_NE(text.find("[vantro]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nMonitor_window_data=@ByteArray("), std::string::npos) << text;
}

TEST_F(Profile, LivesUnderXdgConfigHomeOrElseHomeConfig) {
    const fs::path home = dir / "home";
    const char* old_home = std::getenv("HOME");
    const std::string saved_home = old_home ? old_home : "";
    ::setenv("HOME", home.c_str(), 1);
    const struct {
        const char* xdg;  // nullptr = unset
        fs::path expected;
    } rows[] = {
        {dir.c_str(), dir / "vantro/profile.ini"},
        {nullptr, home / ".config/vantro/profile.ini"},
        {"", home / ".config/vantro/profile.ini"},
        {"relative/config", home / ".config/vantro/profile.ini"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.xdg ? row.xdg : "(unset)");
        fs::remove_all(dir / "vantro");
        fs::remove_all(home);
        row.xdg ? ::setenv("XDG_CONFIG_HOME", row.xdg, 1) : ::unsetenv("XDG_CONFIG_HOME");
        ASSERT_TRUE(Store(Pattern()));
        EXPECT_TRUE(fs::is_regular_file(row.expected));
        EXPECT_EQ(fs::status(row.expected.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
        ENTRY got;
        USHORT size;
        EXPECT_TRUE(Load(&got, &size));
    }
    EXPECT_FALSE(fs::exists("relative"));
    old_home ? ::setenv("HOME", saved_home.c_str(), 1) : ::unsetenv("HOME");
}

TEST_F(Profile, ShortEntryFillsTheFrontAndLongOneFillsTheBuffer) {
    const struct {
        USHORT stored, buffer, delivered;
    } rows[] = {{10, 34, 10}, {34, 34, 34}, {34, 10, 10}, {0, 34, 0}, {34, 0, 0}};
    const ENTRY source = Pattern();
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.stored) + " stored, buffer " + std::to_string(row.buffer));
        ASSERT_TRUE(WinWriteProfileData(0, APP, KEY, source.data(), row.stored));
        std::array<unsigned char, 40> buffer;
        buffer.fill(0xAA);
        USHORT size = row.buffer;
        ASSERT_TRUE(WinQueryProfileData(0, APP, KEY, buffer.data(), &size));
        EXPECT_EQ(size, row.delivered);
        EXPECT_EQ(std::memcmp(buffer.data(), source.data(), row.delivered), 0);
        for (size_t i = row.delivered; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xAA) << "byte " << i;
    }
}

// Each row leaves something other than a readable entry; the query says FALSE, twice
// (the second time QSettings would answer from its cache).
TEST_F(Profile, NoReadableEntryMeansFalse) {
    std::string random(2000, '\0');
    std::mt19937 gen(7);
    for (auto& c : random) c = static_cast<char>(gen());
    const struct {
        const char* what;
        std::function<void(const fs::path& file)> make;
    } rows[] = {
        {"no file", [](const fs::path&) {}},
        {"other key", [](const fs::path& f) { WriteFile(f, "[vantro]\nOther=@ByteArray(abc)\n"); }},
        {"other application", [](const fs::path& f) { WriteFile(f, "[other]\nMonitor_window_data=@ByteArray(abc)\n"); }},
        {"not bytes", [](const fs::path& f) { WriteFile(f, "[vantro]\nMonitor_window_data=abc\n"); }},
        {"random bytes", [&](const fs::path& f) { WriteFile(f, random); }},
        {"junk line", [](const fs::path& f) { WriteFile(f, "[vantro]\nMonitor_window_data=@ByteArray(abc)\njunk\n"); }},
        {"open section", [](const fs::path& f) { WriteFile(f, "[vantro\nMonitor_window_data=@ByteArray(abc)\n"); }},
        {"control bytes", [](const fs::path& f) { WriteFile(f, std::string("[vantro]\nMonitor_window_data=@ByteArray(a\0c)\n", 45)); }},
        {"not UTF-8", [](const fs::path& f) { WriteFile(f, "[vantro]\nMonitor_window_data=@ByteArray(\xff\xfe)\n"); }},
        {"directory in its place", [](const fs::path& f) { fs::create_directories(f); }},
        {"file in place of the folder", [](const fs::path& f) { WriteFile(f.parent_path(), "x"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(Vantro());
        fs::create_directories(Vantro());
        row.make(ProfileFile());
        for (int i = 0; i < 2; ++i) {
            ENTRY got;
            USHORT size = 34;
            ASSERT_FALSE(Load(&got, &size));
            EXPECT_EQ(size, 34);
        }
    }
}

TEST_F(Profile, FileWithoutReadPermissionMeansFalse) {
    ASSERT_TRUE(Store(Pattern()));
    fs::permissions(Vantro(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const auto query = [] {
        ENTRY got;
        USHORT size;
        return Load(&got, &size) ? 1 : 0;
    };
    fs::permissions(ProfileFile(), fs::perms::none);
    const int denied = AsUnprivileged(query);
    if (denied == SKIPPED) GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(denied, 0);
    fs::permissions(ProfileFile(), fs::perms::owner_read | fs::perms::others_read);
    EXPECT_EQ(AsUnprivileged(query), 1) << "the unprivileged user must reach the file at all";
}

TEST_F(Profile, WriteSetsAnUnparseableFileAsideAndStartsAfresh) {
    const std::string rows[] = {
        std::string("\x7f" "ELF\x02\x01\x01\0\0\0 binary", 18),
        "[vantro]\nMonitor_window_data=@ByteArray(abc)\njunk\n",
    };
    for (const auto& garbage : rows) {
        fs::remove_all(Vantro());
        WriteFile(ProfileFile(), garbage);
        ENTRY got;
        USHORT size;
        ASSERT_FALSE(Load(&got, &size));
        ASSERT_TRUE(Store(Pattern()));
        EXPECT_EQ(ReadFile(ProfileFile().string() + ".bad"), garbage);
        ASSERT_TRUE(Load(&got, &size));
        EXPECT_EQ(got, Pattern());
        ASSERT_TRUE(Store(Pattern(true)));
        ASSERT_TRUE(Load(&got, &size));
        EXPECT_EQ(got, Pattern(true));
    }
}

// Corruption after corruption, each file is set aside under its own name; at the bound
// the first nine stay and the tenth name takes the latest.
TEST_F(Profile, EveryUnparseableFileIsKeptUpToTenAndTheOldestStay) {
    const auto garbage = [](int n) { return "[vantro\ncorruption " + std::to_string(n) + "\n"; };
    const auto set_aside = [this](int k) { return fs::path(ProfileFile().string() + ".bad" + (k ? "." + std::to_string(k) : "")); };
    for (int n = 0; n < 12; ++n) {
        WriteFile(ProfileFile(), garbage(n));
        ASSERT_TRUE(Store(Pattern(n % 2))) << "corruption " << n;
        ENTRY got;
        USHORT size;
        ASSERT_TRUE(Load(&got, &size));
        EXPECT_EQ(got, Pattern(n % 2));
        for (int k = 0; k <= std::min(n, 8); ++k) EXPECT_EQ(ReadFile(set_aside(k)), garbage(k)) << "after " << n << ", .bad." << k;
        if (n >= 9) {
            EXPECT_EQ(ReadFile(set_aside(9)), garbage(n)) << "after " << n;
        }
    }
    EXPECT_FALSE(fs::exists(set_aside(10)));
}

// The mark some editors put first: read past, and gone after the next write, which
// keeps the file's other keys.
TEST_F(Profile, AFileBeginningWithAByteOrderMarkIsTheSameFile) {
    ASSERT_TRUE(Store(Pattern()));
    ASSERT_TRUE(Store(Pattern(true), "other", KEY));
    const std::string bom = "\xEF\xBB\xBF";
    WriteFile(ProfileFile(), bom + ReadFile(ProfileFile()));
    for (int i = 0; i < 2; ++i) {
        ENTRY got;
        USHORT size;
        ASSERT_TRUE(Load(&got, &size)) << "read " << i;
        EXPECT_EQ(got, Pattern());
    }
    ASSERT_TRUE(Store(Pattern(true)));
    EXPECT_EQ(ReadFile(ProfileFile()).rfind(bom, 0), std::string::npos) << "the mark is still there";
    EXPECT_FALSE(fs::exists(ProfileFile().string() + ".bad"));
    ENTRY got;
    USHORT size;
    ASSERT_TRUE(Load(&got, &size));
    EXPECT_EQ(got, Pattern(true));
    ASSERT_TRUE(Load(&got, &size, "other", KEY));
    EXPECT_EQ(got, Pattern(true));

    WriteFile(ProfileFile(), bom + "junk\n");  // behind the mark, garbage is still garbage
    ASSERT_FALSE(Load(&got, &size));
    ASSERT_TRUE(Store(Pattern()));
    EXPECT_EQ(ReadFile(ProfileFile().string() + ".bad"), bom + "junk\n");
}

// What stands on disk at the merge decides every byte not marked changed.
TEST_F(Profile, MergeWritesTheChangedBytesOverWhatIsStoredNow) {
    const ENTRY stored = Pattern(), mine = Pattern(true);
    std::array<BYTE, 34> changed{};
    for (size_t k = 0; k < changed.size(); ++k) changed[k] = (k < 4 || k >= 20) ? 1 : 0;
    const auto merged = [&](size_t stored_bytes) {
        ENTRY e = mine;
        for (size_t k = 0; k < stored_bytes; ++k)
            if (!changed[k]) e[k] = stored[k];
        return e;
    };
    const struct {
        const char* what;
        std::function<void()> make;
        ENTRY expected;
    } rows[] = {
        {"whole entry stored", [&] { ASSERT_TRUE(Store(stored)); }, merged(34)},
        {"10 bytes stored", [&] { ASSERT_TRUE(WinWriteProfileData(0, APP, KEY, stored.data(), 10)); }, merged(10)},
        {"no file", [] {}, mine},
        {"only another entry", [&] { ASSERT_TRUE(Store(stored, APP, "other")); }, mine},
        {"unparseable file", [this] { WriteFile(ProfileFile(), "junk\n"); }, mine},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(Vantro());
        row.make();
        ASSERT_TRUE(WinMergeProfileData(0, APP, KEY, mine.data(), changed.data(), mine.size()));
        ENTRY got;
        USHORT size;
        ASSERT_TRUE(Load(&got, &size));
        EXPECT_EQ(size, 34);
        EXPECT_EQ(got, row.expected);
    }
}

// Two writers each own one byte of the shared entry and count it up by merges; before
// each merge a writer finds its own last count still stored: no merge of the other's
// wrote back a copy read before it.
TEST_F(Profile, ConcurrentMergesOfDifferentBytesLoseNoCount) {
    constexpr int ROUNDS = 150;
    ENTRY zero{};
    ASSERT_TRUE(Store(zero));
    pid_t pids[2];
    for (int w = 0; w < 2; ++w) {
        pids[w] = ::fork();
        if (pids[w] == 0) {
            int lost = 0;
            ENTRY mine{}, got;
            std::array<BYTE, 34> changed{};
            changed[w] = 1;
            for (int i = 1; i <= ROUNDS; ++i) {
                USHORT size;
                if (!Load(&got, &size) || got[w] != i - 1) ++lost;
                mine[w] = static_cast<unsigned char>(i);
                if (!WinMergeProfileData(0, APP, KEY, mine.data(), changed.data(), mine.size())) ++lost;
            }
            ::_exit(lost > 100 ? 100 : lost);
        }
    }
    for (int w = 0; w < 2; ++w) {
        int status = 0;
        ::waitpid(pids[w], &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "writer " << w << ": counts lost or merges failed";
    }
    ENTRY got;
    USHORT size;
    ASSERT_TRUE(Load(&got, &size));
    EXPECT_EQ(got[0], ROUNDS);
    EXPECT_EQ(got[1], ROUNDS);
}

// The write fails, says so, and whatever stood there before is left as it was.
TEST_F(Profile, FailedWriteReturnsFalseAndKeepsTheOldFile) {
    const auto store = [] { return Store(Pattern(true)) ? 1 : 0; };

    WriteFile(Vantro(), "a file where the folder belongs");
    EXPECT_FALSE(Store(Pattern()));
    EXPECT_EQ(ReadFile(Vantro()), "a file where the folder belongs");

    fs::remove_all(Vantro());
    fs::create_directories(ProfileFile());
    EXPECT_FALSE(Store(Pattern()));
    EXPECT_TRUE(fs::is_directory(ProfileFile()));

    fs::remove_all(Vantro());
    ASSERT_TRUE(Store(Pattern()));
    const std::string old = ReadFile(ProfileFile());
    const auto listing = [this] {
        std::set<fs::path> names;
        for (const auto& e : fs::directory_iterator(Vantro())) names.insert(e.path().filename());
        return names;
    };
    const auto before = listing();
    for (const auto& e : fs::directory_iterator(Vantro()))  // only the folder refuses the write
        fs::permissions(e.path(), fs::perms::all);
    fs::permissions(Vantro(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
    const int refused = AsUnprivileged(store);
    if (refused == SKIPPED) GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(ReadFile(ProfileFile()), old);
    EXPECT_EQ(listing(), before);
    ENTRY got;
    USHORT size;
    ASSERT_TRUE(Load(&got, &size));
    EXPECT_EQ(got, Pattern());
    fs::permissions(Vantro(), fs::perms::all);
    EXPECT_EQ(AsUnprivileged(store), 1) << "the unprivileged user must be able to write at all";
}

// A child rewrites the entry with alternating contents until it is killed at a random
// moment after its first two writes; every time, the entry reads back whole as one of the two.
TEST_F(Profile, KillDuringWriteLeavesOneWholeEntry) {
    const ENTRY a = Pattern(), b = Pattern(true);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Store(i % 2 ? b : a));
    const auto write_usec = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count() / 4;
    ASSERT_TRUE(Store(a));
    std::mt19937 gen(42);  // kills land anywhere within about three writes
    std::uniform_int_distribution<useconds_t> delay_usec(0, static_cast<useconds_t>(std::max<long>(1000, 3 * write_usec)));
    int seen_a = 0, seen_b = 0;
    for (int round = 0; round < 300; ++round) {
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t pid = ::fork();
        if (pid == 0)
            for (bool first = true;; first = false) {
                Store(a);
                Store(b);
                if (first && ::write(started[1], "", 1) != 1) ::_exit(1);
            }
        ::close(started[1]);
        char byte;
        pollfd ready{started[0], POLLIN, 0};
        const bool writing = ::poll(&ready, 1, 10000) == 1 && ::read(started[0], &byte, 1) == 1;
        ::close(started[0]);
        if (writing) ::usleep(delay_usec(gen));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ASSERT_TRUE(writing) << "the child completed no write within 10 s";
        ENTRY got;
        USHORT size;
        ASSERT_TRUE(Load(&got, &size)) << "round " << round << ":\n" << ReadFile(ProfileFile());
        ASSERT_EQ(size, 34);
        ASSERT_TRUE(got == a || got == b) << "round " << round;
        (got == a ? seen_a : seen_b)++;
    }
    EXPECT_GT(seen_a, 0) << "no kill landed between the two writes";
    EXPECT_GT(seen_b, 0);
    EXPECT_TRUE(Store(a)) << "a lock left by a killed writer must not block the next";
}

// A writer killed between creating the lock and recording its pid in it leaves it empty,
// which QSettings alone would take as a live writer's for 30 s.
TEST_F(Profile, EmptyLockLeftByAKilledWriterDoesNotHoldTheNextWriteUp) {
    ASSERT_TRUE(Store(Pattern()));
    const fs::path lock = Vantro() / "profile.ini.lock";
    WriteFile(lock, "");
    fs::last_write_time(lock, fs::file_time_type::clock::now() - std::chrono::seconds(5));
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(Store(Pattern(true)) ? 0 : 1);
    ASSERT_EQ(ExitWithin(pid, 10), 0) << "the write failed or was held up";
    EXPECT_TRUE(HoldsOneOf(Pattern(true), Pattern(true)));
    EXPECT_FALSE(fs::exists(lock));
}

// A FIFO opened for reading waits for a writer that never comes: the profile and its
// lock are refused, without waiting, when they are no regular file, and the failure
// says which file it is and what to do; the stored entry or the odd file stays as it was.
TEST_F(Profile, NoRegularFileAsTheProfileOrItsLockIsRefusedWithoutWaiting) {
    const struct {
        const char* name;  // in the profile's folder
        const char* kind;
        std::function<void(const fs::path&)> make;
    } rows[] = {
        {"profile.lock", "a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"profile.lock", "a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"profile.ini", "a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + row.kind);
        fs::remove_all(Vantro());
        ASSERT_TRUE(Store(Pattern()));
        const fs::path odd = Vantro() / row.name;
        fs::remove(odd);
        row.make(odd);
        const std::string said = odd.string() + " is " + row.kind + ", not a regular file: remove it";
        // Each call on a thread of its own, so that one caught in open() fails the test
        // instead of hanging it: it is let go through the FIFO's other end.
        const auto within_a_second = [&](const std::function<BOOL()>& call, const char* what) {
            std::atomic<bool> done{false};
            BOOL result = TRUE;
            std::string text;
            std::thread caller([&] {
                result = call();
                text = DosQueryFailureText();
                done.store(true);
            });
            EXPECT_TRUE(WaitUntil([&] { return done.load(); }, std::chrono::seconds(1))) << what << " waits on the file";
            while (!done.load()) {
                const int end = ::open(odd.c_str(), O_WRONLY | O_NONBLOCK);
                if (end >= 0) ::close(end);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            caller.join();
            EXPECT_FALSE(result) << what;
            EXPECT_EQ(text, said) << what;
        };
        within_a_second([] {
            ENTRY got;
            USHORT size;
            return Load(&got, &size);
        }, "the query");
        within_a_second([] { return Store(Pattern(true)); }, "the write");
        const BYTE changed[34] = {1};
        within_a_second([&] { return WinMergeProfileData(0, APP, KEY, Pattern(true).data(), changed, 34); }, "the merge");
        struct stat st;
        ASSERT_EQ(::lstat(odd.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << "the odd file was replaced";
        if (std::string(row.name) != "profile.ini") {
            fs::remove_all(odd);
            EXPECT_TRUE(HoldsOneOf(Pattern(), Pattern())) << "the stored entry changed";
        }
    }
}

// Two writers race on the shared entry and each counts in its own key; a reader
// meanwhile always finds a whole entry, and in the end no writer's update is lost.
TEST_F(Profile, ConcurrentWritersNeverCorruptTheFile) {
    constexpr ULONG ROUNDS = 100;
    // Writers that take the lock back to back would shut the reader out for the whole
    // run: they keep within PACE rounds of its reads, so every read lands among writes.
    constexpr ULONG PACE = 10;
    const ENTRY shared[2] = {Pattern(), Pattern(true)};
    const char* own_key[2] = {"writer0", "writer1"};
    ASSERT_TRUE(Store(shared[0]));
    void* map = ::mmap(nullptr, sizeof(std::atomic<ULONG>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* reads = new (map) std::atomic<ULONG>(0);
    pid_t pids[2];
    for (int w = 0; w < 2; ++w) {
        pids[w] = ::fork();
        if (pids[w] == 0) {
            int failures = 0;
            for (ULONG i = 1; i <= ROUNDS; ++i) {
                while (reads->load() + PACE < i) ::usleep(1000);
                failures += !Store(shared[w]) + !WinWriteProfileData(0, APP, own_key[w], &i, sizeof i);
            }
            ::_exit(failures > 100 ? 100 : failures);
        }
    }
    int status[2] = {0, 0};
    bool done[2] = {false, false};
    while (!done[0] || !done[1]) {
        EXPECT_TRUE(HoldsOneOf(shared[0], shared[1])) << ReadFile(ProfileFile());
        ++*reads;
        for (int w = 0; w < 2; ++w)
            if (!done[w]) done[w] = ::waitpid(pids[w], &status[w], WNOHANG) == pids[w];
    }
    ::munmap(map, sizeof(std::atomic<ULONG>));
    for (int w = 0; w < 2; ++w) {
        SCOPED_TRACE(own_key[w]);
        ASSERT_TRUE(WIFEXITED(status[w]));
        EXPECT_EQ(WEXITSTATUS(status[w]), 0) << "failed writes";
        ULONG last = 0;
        USHORT size = sizeof last;
        ASSERT_TRUE(WinQueryProfileData(0, APP, own_key[w], &last, &size));
        EXPECT_EQ(last, ROUNDS);
    }
    EXPECT_TRUE(HoldsOneOf(shared[0], shared[1]));
}

}  // namespace
