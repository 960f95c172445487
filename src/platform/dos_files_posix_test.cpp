/*
 * Drives the DOS file services against real files in a temporary directory and compares codes,
 * host names, bytes, attributes and dates with what the host then shows. The fixture maps drive C
 * to that directory. Tests that need a mapped directory with something beside it, or a fresh start
 * for each run, build their own directory, FakeSystem and PosixDosFiles. Files are mostly set up
 * and checked with direct host calls, so an error in the services cannot hide itself on both
 * sides. Most tests walk a table of cases with a label for the trace; the larger ones compute the
 * expected answer from a plain listing of the directory.
 */
#include "platform/dos_files_posix.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/fakes.h"
#include "testkit/faulty_dos_files.h"

namespace merix::platform {
namespace {

namespace fs = std::filesystem;
using merix::testing::FakeSystem;
using merix::testing::TempDir;

// Gives a test its own temporary directory, environment and services object, and helpers of two
// kinds. Those taking a relative name work on the host directly, while those taking a DOS path go
// through the services under test.
class DosFilesTest : public ::testing::Test {
 protected:
  // The body runs after files is built, which is early enough: the constructor keeps only a
  // reference to system. The variable is consulted when a drive path is used, so a test may add a
  // drive or point C elsewhere later.
  DosFilesTest() { system.env["MERIX_DRIVE_C"] = tmp.str(); }

  // Replaces the whole mode with 0440. It is the missing owner write bit that makes the file
  // read-only to the services, and that bit is missing for root too, whom the kernel itself would
  // let write.
  void MakeReadOnly(const std::string& relative) {
    fs::permissions(tmp.path() / relative, fs::perms::owner_read | fs::perms::group_read);
  }
  void MakeDir(const std::string& relative) { fs::create_directories(tmp.path() / relative); }

  // The host names in a directory below the temp directory, sorted.
  std::set<std::string> HostNames(const std::string& relative = "") {
    std::set<std::string> names;
    // One level only, with files and directories alike, and names starting with a dot included.
    // Comparing the whole set therefore also shows an entry that should not have been made.
    for (const auto& entry : fs::directory_iterator(tmp.path() / relative)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  std::string Host(std::string_view dosPath) {
    std::string host;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot stand
    // in a function that returns a string. After a failure the caller goes on with whatever host
    // holds.
    EXPECT_EQ(files.HostPath(dosPath, &host), dos::kOk) << dosPath;
    return host;
  }

  // Reads a whole file through the services; "" when it cannot be opened.
  std::string ReadAll(std::string_view dosPath) {
    Handle h = kNoHandle;
    // An empty file and one that cannot be opened both give "", so a test that wants to see a
    // successful read must compare with text that is not empty.
    if (files.Open(dosPath, OpenMode::kRead, &h) != dos::kOk) return "";
    std::string text;
    char buffer[64];
    // A read that succeeds with n at 0 is the end of the file. Text longer than the 64-byte buffer
    // takes several rounds, and a failing read ends the loop with the text gathered so far.
    std::size_t n = 0;
    while (files.Read(h, buffer, sizeof buffer, &n) == dos::kOk && n > 0) text.append(buffer, n);
    files.Close(h);
    return text;
  }

  // Creates or rewrites the file. The result is the code of Create when that fails, and no handle
  // is open then; otherwise it is the code of Write. The byte count is not part of the result, so
  // a caller that cares about the bytes reads the file back.
  std::uint16_t WriteAll(std::string_view dosPath, const std::string& text) {
    Handle h = kNoHandle;
    if (std::uint16_t code = files.Create(dosPath, &h)) return code;
    std::size_t n = 0;
    std::uint16_t code = files.Write(h, text.data(), text.size(), &n);
    files.Close(h);
    return code;
  }

  // Joins the names in the order the search reported them, so a comparison with "ABC,README"
  // checks the order as well as the names. The code comes back separately because no match and a
  // missing directory both give an empty string.
  std::string FindNames(std::string_view pattern, std::uint8_t mask, std::uint16_t* code) {
    std::vector<FoundFile> found;
    *code = files.Find(pattern, mask, &found);
    std::string names;
    for (const auto& f : found) names += (names.empty() ? "" : ",") + f.name;
    return names;
  }

  // The order of these members matters: files keeps a reference to system, so system must be built
  // before it and destroyed after it. The directory comes first and so goes last, when the
  // services object no longer exists.
  TempDir tmp;
  FakeSystem system;
  PosixDosFiles files{system};
};

// Reads the parts as local time in the host's zone, which is how the services read a stamp, so the
// expected values hold in any zone. mktime counts years from 1900 and months from 0, and -1 in
// tm_isdst leaves it to the zone's rules whether summer time applies.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Sets access and modification time together, with no fraction of a second. The assertion returns
// from this helper only; the test that called it goes on, marked as failed.
void SetHostMtime(const fs::path& path, std::time_t when) {
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Packs a stamp the DOS way: 1993-05-17 is 13 * 512 + 5 * 32 + 17 = 6833, and 14:30:27 is 14 *
// 2048 + 30 * 32 + 13 = 29645, the same as for 14:30:26. Nothing is checked, so a test can build
// month 13 or February 30 on purpose. With year 0 the date wraps to a meaningless value, and only
// the time may be used.
DosStamp Stamp(int year, int month, int day, int hour, int minute, int second) {
  return DosStamp{static_cast<std::uint16_t>((year - 1980) * 512 + month * 32 + day),
                  static_cast<std::uint16_t>(hour * 2048 + minute * 32 + second / 2)};
}

// Takes each path through both Open and HostPath, because the two answer differently for a missing
// file: Open fails with kFileNotFound, while the mapping succeeds and gives the host path the file
// would have.
TEST_F(DosFilesTest, MapsDosPathsToHostPaths) {
  tmp.Write("Files/ReadMe.txt", "hello");
  tmp.Write("Files/Deep/Er/Note.txt", "deep");
  // This file has the very spelling that the path C:\Files\Deep\SUB\IN.TXT asks for, but only the
  // directory Sub can lead on to In.txt. The lookup has to pass over an exact match that is not a
  // directory. The host file system must tell SUB from Sub for this to be set up at all.
  tmp.Write("Files/Deep/SUB", "a file, not the directory");
  tmp.Write("Files/Deep/Sub/In.txt", "inner");
  // The value ends in a slash, so joining it to the rest of the path must work with the separator
  // already there.
  system.env["MERIX_DRIVE_E"] = tmp.str() + "/";
  const std::string readme = (tmp.path() / "Files/ReadMe.txt").string();
  const std::string note = (tmp.path() / "Files/Deep/Er/Note.txt").string();
  const std::string inner = (tmp.path() / "Files/Deep/Sub/In.txt").string();
  struct Case {
    const char* label;
    std::string path;
    std::uint16_t code;      // of Open for reading
    std::string host;        // of HostPath, when the mapping succeeds
  } cases[] = {
      {"drive letter and backslashes", "C:\\FILES\\README.TXT", dos::kOk, readme},
      {"lower-case drive and slashes", "c:/files/readme.txt", dos::kOk, readme},
      {"mixed separators, doubled", "C:\\\\Files//ReadMe.txt", dos::kOk, readme},
      {"drive root with a trailing slash", "e:\\files\\readme.txt", dos::kOk, readme},
      {"host path, looked up without case", tmp.str() + "/FILES/readme.TXT", dos::kOk, readme},
      {"directories spelled as on the host", "C:\\Files\\Deep\\Er\\Note.txt", dos::kOk, note},
      {"one directory in another case", "C:\\Files\\DEEP\\Er\\NOTE.TXT", dos::kOk, note},
      {"a file in the way of a directory", "C:\\Files\\Deep\\SUB\\IN.TXT", dos::kOk, inner},
      {"a parent step", "C:\\Files\\Deep\\..\\Deep\\Er\\Note.txt", dos::kOk, note},
      {"a missing directory deeper", "C:\\Files\\Deep\\No\\Note.txt", dos::kPathNotFound, ""},
      {"drive without its variable", "D:\\FILES\\README.TXT", dos::kPathNotFound, ""},
      {"missing directory", "C:\\NODIR\\README.TXT", dos::kPathNotFound, ""},
      {"file under a file", "C:\\FILES\\README.TXT\\X", dos::kPathNotFound, ""},
      {"missing file", "C:\\FILES\\NONE.TXT", dos::kFileNotFound,
       (tmp.path() / "Files/NONE.TXT").string()},
      {"trailing blank is part of the name", "C:\\FILES\\README.TXT ", dos::kFileNotFound,
       (tmp.path() / "Files/README.TXT ").string()},
      {"empty path", "", dos::kPathNotFound, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Handle h = kNoHandle;
    EXPECT_EQ(files.Open(c.path, OpenMode::kRead, &h), c.code);
    if (h != kNoHandle) files.Close(h);
    std::string host;
    std::uint16_t mapped = files.HostPath(c.path, &host);
    // An empty host in the row means that the mapping itself must fail, with the same code as
    // Open. NONE.TXT in an existing directory is the other kind: Open gives kFileNotFound, yet the
    // row names a host path and the mapping must give kOk.
    if (c.host.empty()) {
      EXPECT_EQ(mapped, c.code);
    } else {
      EXPECT_EQ(mapped, dos::kOk);
      // Normalizing takes out doubled separators and steps such as Deep/.., which are free to
      // differ. Letter case is left as it is, so the spelling found on the host is still compared
      // exactly.
      EXPECT_EQ(fs::path(host).lexically_normal(), fs::path(c.host).lexically_normal());
    }
  }
}

TEST_F(DosFilesTest, RelativeHostPathsStartAtTheCurrentDirectory) {
  tmp.Write("Sub/Data.Txt", "relative");
  // The current directory belongs to the whole process. It is put back before the result is
  // checked and before the temporary directory is deleted, so later tests do not start in a
  // directory that is gone.
  fs::path saved = fs::current_path();
  fs::current_path(tmp.path());
  std::string text = ReadAll("sub\\data.txt");
  fs::current_path(saved);
  EXPECT_EQ(text, "relative");
}

TEST_F(DosFilesTest, CaseInsensitiveLookupIsDeterministic) {
  tmp.Write("abc.txt", "lower");
  tmp.Write("Abc.txt", "mixed");
  tmp.Write("ABC.txt", "upper");
  tmp.Write("SUB", "a file, not the directory");
  tmp.Write("Sub/inner.txt", "inner");
  // Capitals sort before small letters in byte order, so of ABC.txt, Abc.txt and abc.txt the first
  // is ABC.txt. The spelling aBC.TXT matches none of them exactly, which is what brings the order
  // into play.
  EXPECT_EQ(fs::path(Host("C:\\aBC.TXT")).filename(), "ABC.txt") << "first in byte order";
  EXPECT_EQ(fs::path(Host("C:\\abc.txt")).filename(), "abc.txt") << "exact spelling first";
  EXPECT_EQ(ReadAll("C:\\SUB\\INNER.TXT"), "inner") << "a directory component skips files";
  std::uint16_t code = 0;
  EXPECT_EQ(FindNames("C:\\A*.*", 0, &code), "ABC.TXT") << "one DOS name, reported once";

  // Changes made behind the program's back are seen at once.
  tmp.Write("late.TXT", "late");
  // Earlier lookups have already read this directory, so an answer from names remembered then
  // would miss the new file.
  EXPECT_EQ(ReadAll("C:\\LATE.txt"), "late");
  fs::remove(tmp.path() / "ABC.txt");
  // With ABC.txt gone, the next in byte order is Abc.txt. An answer still naming the removed file
  // would show that a stale listing was used.
  EXPECT_EQ(fs::path(Host("C:\\aBC.TXT")).filename(), "Abc.txt");
}

// Among many names, some alike but for case, some the start of others, the
// lookup finds what a plain model finds: the exact spelling, else the first
// in byte order of those equal to it when a-z are taken as A-Z.
TEST_F(DosFilesTest, CaseInsensitiveLookupAgreesWithAPlainModel) {
  // The bytes E9 and C9 are 32 apart, like a small letter and its capital, but lie outside a to z
  // and must not be taken as equal. Thus x\xc9.txt has to find X\xc9.TXT and not X\xe9.TXT. Other
  // names are the start of longer ones, such as ABC and ABC.ZIP, to catch a comparison that stops
  // too soon.
  const std::vector<std::string> names = {
      "ab",    "AB",    "aB",      "ABC",     "abc.zip", "ABC.ZIP", "Abc.Zip", "abd.zip",
      "b.$$$", "B.$$$", "d0001",   "D0001.$$$", "d0001.$$$", "D0001.BAK", "x\xe9.txt",
      "X\xe9.TXT", "X\xc9.TXT", "zz",    "ZZ.Z",   "zz.z"};
  for (const std::string& name : names) tmp.Write(name, name);
  // Written out by hand rather than with toupper, whose answer for bytes above 127 can depend on
  // the locale.
  auto upper = [](std::string text) {
    for (char& c : text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
  };
  // Asks for every name as it stands, in capitals and in small letters. D0001 in capitals, for
  // example, has no exact match and must lead to d0001, while AB finds itself although ab and aB
  // match too.
  std::vector<std::string> queries = names;
  for (const std::string& name : names) {
    queries.push_back(upper(name));
    std::string lower = name;
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    queries.push_back(lower);
  }
  // None of these equals a name even without regard to case. ABC.ZI and D0001.$$ are a letter
  // short of one, and ABCD is a letter longer than ABC, so a match on a common beginning would
  // show up.
  for (const char* missing : {"A", "ABCD", "ABC.ZI", "D0001.$$", "C.$$$", "ZZ.ZZ"}) {
    queries.push_back(missing);
  }
  for (const std::string& query : queries) {
    SCOPED_TRACE(query);
    std::string expected;
    if (std::find(names.begin(), names.end(), query) != names.end()) {
      expected = query;
    } else {
      for (const std::string& name : names) {
        // Keeps the smallest match. std::string compares bytes as unsigned values, which is the
        // byte order the lookup promises, also for bytes above 127.
        if (upper(name) == upper(query) && (expected.empty() || name < expected)) expected = name;
      }
    }
    std::string host;
    ASSERT_EQ(files.HostPath("C:\\" + query, &host), dos::kOk);
    // When nothing matches, the mapping still succeeds and must end in the name exactly as it was
    // asked for.
    EXPECT_EQ(fs::path(host).filename().string(), expected.empty() ? query : expected);
  }
}

// Runs change in a child process and waits for it.
void InAnotherProcess(const std::function<void()>& change) {
  // The child works on a copy of the memory, so the change reaches the parent's services object
  // through the file system alone, as a change by an unrelated program would.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child leaves by _exit, which runs no destructors and no exit handlers. An ordinary return
  // would run the rest of the test twice, and the child would clear away the temporary directory
  // its parent still uses.
  if (pid == 0) {
    change();
    ::_exit(0);
  }
  int status = 0;
  // Waiting makes sure the change is complete before the parent's next lookup. Only a normal exit
  // is asked for: removing a name that is not there is an accepted outcome too.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
}

std::string UpperAz(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The index of a directory's names is kept across the program's own
// creates, renames, replacements and deletes, and a name another process
// creates, removes or respells between two lookups is seen by the second,
// also when one of the program's own changes comes between: each spelling
// of each name resolves as a fresh listing of the directory says it must.
TEST_F(DosFilesTest, NameIndexFollowsOwnChangesAndAnotherProcesssChanges) {
  // Three groups of names, each differing in letter case or in extension. With so few, the steps
  // often meet the same name again under another spelling.
  const std::vector<std::string> names = {"d1", "D1", "d1.$$$", "D1.$$$", "D1.bak", "x", "X", "t"};
  // What the lookup of query must give, from a listing made now.
  auto expected = [&](const std::string& query) {
    // Lists the directory anew on each call, so the model has no memory that could go stale. An
    // exact spelling returns at once, even when a twin that sorts earlier was already noted as
    // best.
    std::string best;
    for (const std::string& name : HostNames()) {
      if (name == query) return name;
      if (UpperAz(name) == UpperAz(query) && (best.empty() || name < best)) best = name;
    }
    return best.empty() ? query : best;
  };
  auto checkAll = [&](const std::string& what) {
    for (const std::string& query : names) {
      // D1.bak is asked for as D1.bak and as D1.BAK; the second has no exact match unless such a
      // file exists, so both branches of the lookup are used.
      for (const std::string& spelling : {query, UpperAz(query)}) {
        std::string host;
        // These assertions leave checkAll, not the test, so a failure does not stop the steps that
        // follow.
        ASSERT_EQ(files.HostPath("C:\\" + spelling, &host), dos::kOk);
        ASSERT_EQ(fs::path(host).filename().string(), expected(spelling))
            << what << ", then a lookup of " << spelling;
      }
    }
  };
  const fs::path dir = tmp.path();
  using Step = std::function<void()>;
  // The name is captured by value because the step runs after make has returned, when a reference
  // to its parameter would be left dangling.
  auto make = [&](const std::string& name) { return [&, name] { tmp.Write(name, name); }; };
  auto drop = [&](const std::string& name) { return [&, name] { ::unlink((dir / name).c_str()); }; };
  // The host's rename replaces an existing target without asking, so respelling d1 as D1 can also
  // make a separate file D1 disappear. The model sees that through its fresh listing.
  auto respell = [&](const std::string& from, const std::string& to) {
    return [&, from, to] { ::rename((dir / from).c_str(), (dir / to).c_str()); };
  };
  const std::vector<std::pair<const char*, Step>> foreignChanges = {
      {"another process creates D1.$$$", make("D1.$$$")},
      {"another process removes d1", drop("d1")},
      {"another process respells d1 as D1", respell("d1", "D1")},
  };
  auto own = [&](const char* label, Step step) { return std::pair<const char*, Step>{label, step}; };
  // These changes touch N, x, w and t but not the d1 names that the other process changes. Each
  // writes to the same directory, though, so bringing the index up to date for one's own change
  // must not mark the foreign change as already seen.
  const std::vector<std::pair<const char*, Step>> ownChanges = {
      own("no change of its own", [] {}),
      own("CreateNew N", [&] {
        Handle h = kNoHandle;
        if (files.CreateNew("C:\\N", &h) == dos::kOk) files.Close(h);
      }),
      own("Remove x", [&] { (void)files.Remove("C:\\x"); }),
      own("Rename x to w", [&] { (void)files.Rename("C:\\x", "C:\\w"); }),
      own("Replace x by t", [&] { (void)files.Replace("C:\\t", "C:\\x"); }),
  };
  for (const auto& [foreignLabel, foreignChange] : foreignChanges) {
    for (const auto& [ownLabel, ownChange] : ownChanges) {
      // Each of the 15 pairs starts from the same three files, so no pair depends on what another
      // left behind.
      for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
      for (const char* name : {"d1", "x", "t"}) tmp.Write(name, name);
      const std::string what = std::string(foreignLabel) + ", " + ownLabel;
      // This round comes before the changes on purpose: it makes the services look up every name,
      // so there is something remembered that could be wrong afterwards.
      checkAll("first lookups");
      InAnotherProcess(foreignChange);
      ownChange();
      checkAll(what);
    }
  }

  // Then a long mixed run of both, most steps within one tick of the file
  // system's clock, some with no lookup between them.
  std::mt19937 random(23);
  // The generator starts from a fixed seed and its sequence is set by the standard, so a failing
  // step comes again at the same number in the next run.
  auto pick = [&]() { return names[random() % names.size()]; };
  for (int step = 0; step < 400; ++step) {
    const std::string a = pick();
    const std::string b = pick();
    std::string what;
    // Picks one of three foreign and three own kinds of change, plus Replace for the remaining
    // value. The codes are ignored: a may be missing, b may be in the way, or both may be the same
    // name, and the model goes by what the directory holds afterwards.
    switch (random() % 7) {
      case 0:
        what = "another process creates " + a;
        InAnotherProcess(make(a));
        break;
      case 1:
        what = "another process removes " + a;
        InAnotherProcess(drop(a));
        break;
      case 2:
        what = "another process respells " + a + " as " + b;
        InAnotherProcess(respell(a, b));
        break;
      case 3: {
        what = "CreateNew " + a;
        Handle h = kNoHandle;
        if (files.CreateNew("C:\\" + a, &h) == dos::kOk) files.Close(h);
        break;
      }
      case 4:
        what = "Remove " + a;
        (void)files.Remove("C:\\" + a);
        break;
      case 5:
        what = "Rename " + a + " to " + b;
        (void)files.Rename("C:\\" + a, "C:\\" + b);
        break;
      default:
        what = "Replace " + b + " by " + a;
        (void)files.Replace("C:\\" + a, "C:\\" + b);
        break;
    }
    // About one step in three is checked. The text names only the last change, so when a check
    // fails, the cause may be any step since the check before it.
    if (random() % 3 == 0) checkAll("step " + std::to_string(step) + ": " + what);
  }
}

TEST_F(DosFilesTest, CreatedFilesTakeTheGivenSpellingRewrittenOnesKeepTheirs) {
  tmp.Write("dir1", "old listing");
  ASSERT_EQ(WriteAll("C:\\DIR1", "new listing"), dos::kOk);
  ASSERT_EQ(WriteAll("C:\\New.Lst", "created"), dos::kOk);
  // The whole set is compared because a create that missed the existing dir1 would leave a second
  // file, DIR1, beside it.
  EXPECT_EQ(HostNames(), (std::set<std::string>{"dir1", "New.Lst"}));
  EXPECT_EQ(tmp.Read("dir1"), "new listing");
}

// The one call gives what Remove then CreateNew give, whatever is at the
// name: the same code, the same files afterwards, and a new file written
// through the handle.
TEST(RemoveThenCreateNewTest, EndsAsRemoveThenCreateNewEnd) {
  // The set-up is a function and not a ready directory, since it is run twice: once for the two
  // separate calls and once for the single one, each time in a new directory.
  struct Case {
    const char* label;
    std::function<void(const TempDir&)> setUp;
    const char* path;
  };
  const Case cases[] = {
      {"nothing there", [](const TempDir&) {}, "C:\\T.$$$"},
      {"a file left there", [](const TempDir& d) { d.Write("T.$$$", "old"); }, "C:\\T.$$$"},
      {"one in another case", [](const TempDir& d) { d.Write("t.$$$", "old"); }, "C:\\T.$$$"},
      {"both spellings", [](const TempDir& d) { d.Write("t.$$$", "a"); d.Write("T.$$$", "b"); },
       "C:\\T.$$$"},
      {"a read-only one",
       [](const TempDir& d) {
         d.Write("T.$$$", "old");
         fs::permissions(d.path() / "T.$$$", fs::perms::owner_read);
       },
       "C:\\T.$$$"},
      {"a directory", [](const TempDir& d) { fs::create_directories(d.path() / "T.$$$"); },
       "C:\\T.$$$"},
      {"a dangling link",
       [](const TempDir& d) { fs::create_symlink(d.path() / "gone", d.path() / "T.$$$"); },
       "C:\\T.$$$"},
      {"in a directory of another case", [](const TempDir& d) { d.Write("SUB/x", "x"); },
       "C:\\sub\\T.$$$"},
      {"in a missing directory", [](const TempDir&) {}, "C:\\NONE\\T.$$$"},
      {"no name", [](const TempDir&) {}, "C:\\"},
  };
  // What a run leaves: each entry below the directory, its kind and bytes.
  auto contents = [](const TempDir& d) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(d.path())) {
      std::string name = fs::relative(e.path(), d.path()).string();
      // Links are asked about first, because is_directory follows a link. A dangling one would
      // otherwise reach the last branch and be read as a file.
      if (e.is_symlink()) {
        out.insert(name + " link");
      } else if (e.is_directory()) {
        out.insert(name + " dir");
      } else {
        out.insert(name + " = " + merix::testing::ReadFileBytes(e.path()));
      }
    }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::uint16_t codes[2];
    std::set<std::string> after[2];
    // Round 0 makes the two calls and gives the expected result; round 1 makes the single call.
    // Directory, environment and services object are new in each, so nothing remembered in the
    // first can help the second.
    for (int oneCall = 0; oneCall < 2; ++oneCall) {
      TempDir dir;
      c.setUp(dir);
      FakeSystem system;
      system.env["MERIX_DRIVE_C"] = dir.str();
      PosixDosFiles files{system};
      Handle handle = kNoHandle;
      if (oneCall == 1) {
        codes[oneCall] = files.RemoveThenCreateNew(c.path, &handle);
      } else {
        (void)files.Remove(c.path);
        codes[oneCall] = files.CreateNew(c.path, &handle);
      }
      // The handle must be set exactly when the code is kOk; a handle left over after a failure
      // would be one that no caller closes.
      EXPECT_EQ(handle != kNoHandle, codes[oneCall] == dos::kOk);
      if (handle != kNoHandle) {
        std::size_t n = 0;
        EXPECT_EQ(files.Write(handle, "new", 3, &n), dos::kOk);
        EXPECT_EQ(files.Close(handle), dos::kOk);
      }
      after[oneCall] = contents(dir);
      // Gives the rights back only after the contents were taken, so that the directory can be
      // cleared away. Links are left out because fs::permissions follows them and would throw on
      // the dangling one.
      fs::permissions(dir.path(), fs::perms::owner_all);
      for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all);
      }
    }
    // The codes are compared with each other and not with fixed values. What is tested is that the
    // single call is equivalent, whatever the two calls answer.
    EXPECT_EQ(codes[1], codes[0]);
    EXPECT_EQ(after[1], after[0]);
  }
}

TEST_F(DosFilesTest, ReplacePutsTheFileInPlaceUnderTheTargetsSpelling) {
  tmp.Write("dir1", "old");
  tmp.Write("DIR1.$$$", "new");
  ASSERT_EQ(files.Replace("C:\\DIR1.$$$", "C:\\DIR1"), dos::kOk);
  EXPECT_EQ(HostNames(), (std::set<std::string>{"dir1"}));
  EXPECT_EQ(tmp.Read("dir1"), "new");

  tmp.Write("locked", "kept");
  // The host's rename asks for write permission on the directory, not on the file it replaces, so
  // it would put the new file over this one. The refusal has to come from the services, and the
  // new file must stay under its own name.
  MakeReadOnly("locked");
  tmp.Write("LOCKED.$$$", "refused");
  EXPECT_EQ(files.Replace("C:\\LOCKED.$$$", "C:\\LOCKED"), dos::kAccessDenied);
  EXPECT_EQ(tmp.Read("locked"), "kept");
  EXPECT_TRUE(tmp.Exists("LOCKED.$$$"));

  tmp.Write("T.$$$", "to a new name");
  // With no target there is no spelling to keep, so the new file takes the one given in the call.
  ASSERT_EQ(files.Replace("C:\\T.$$$", "C:\\Fresh"), dos::kOk);
  EXPECT_EQ(tmp.Read("Fresh"), "to a new name");
}

TEST_F(DosFilesTest, ReplaceKeepsOwnerGroupAndModeOfTheOldFile) {
  struct Case {
    const char* label;
    mode_t mode;
    bool viaLink;
  } cases[] = {{"group-writable", 0664, false}, {"not world-readable", 0640, false},
               {"through a symbolic link", 0640, true}};
  // Root gives the old file an owner and group of no user at all; another
  // user's run keeps its own and checks the mode only.
  const bool root = ::geteuid() == 0;
  const uid_t owner = root ? 54321 : ::geteuid();
  const gid_t group = root ? 54322 : ::getegid();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(tmp.path() / "d");
    const fs::path old = tmp.Write("d/LIST", "old");
    ASSERT_EQ(::chown(old.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(old.c_str(), c.mode), 0);
    // The link names its target relative to its own directory, so d/ALIAS leads to d/LIST. The
    // replace must reach LIST and leave ALIAS a link.
    if (c.viaLink) fs::create_symlink("LIST", tmp.path() / "d/ALIAS");
    tmp.Write("d/LIST.$$$", "new");
    ASSERT_EQ(files.Replace("C:\\d\\LIST.$$$", c.viaLink ? "C:\\d\\ALIAS" : "C:\\d\\LIST"),
              dos::kOk);
    struct stat st {};
    // The path now names another file, the one written as LIST.$$$ with a default owner and mode.
    // Finding the old values here shows that they were carried over to it.
    ASSERT_EQ(::stat(old.c_str(), &st), 0);
    EXPECT_EQ(tmp.Read("d/LIST"), "new");
    // The mask drops the bits for the kind of file and leaves the permission bits that the row
    // gives.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
    if (c.viaLink) {
      EXPECT_TRUE(fs::is_symlink(tmp.path() / "d/ALIAS"));
    }
  }
}

// Kept to the board, a drive path is walked beneath the mapped drives'
// directories: a link that leads off them is followed by no operation (5,
// and nothing outside is read, made, emptied, linked or removed); a link
// that stays on the board, relative or absolute, is followed.
TEST(KeptToTheBoard, NoOperationFollowsALinkOffTheBoard) {
  // The outside directory lies next to the mapped one under the same temporary directory. It is
  // thus reachable for the user running the test, and a refusal cannot be put down to missing
  // rights.
  TempDir tmp;
  const fs::path board = tmp.path() / "board";
  const fs::path outside = tmp.path() / "outside";
  fs::create_directories(board / "D");
  fs::create_directories(outside);
  merix::testing::WriteFileBytes(outside / "s", "outside\r\n");
  merix::testing::WriteFileBytes(board / "D" / "REAL", "on the board\r\n");
  fs::create_symlink(outside / "s", board / "D" / "FILE");        // a file off the board
  // The target does not exist. A create that followed the link would make outside/new, which the
  // listing of the outside directory after each case would show.
  fs::create_symlink(outside / "new", board / "D" / "DANGLING");  // a file to be made there
  fs::create_directory_symlink(outside, board / "OUT");           // a directory off it
  // From board/D the two steps up lead to the common parent and then down into outside, so this
  // link leaves the board without an absolute path.
  fs::create_symlink("../../outside/s", board / "D" / "UP");      // ".." above the root
  fs::create_symlink("REAL", board / "D" / "NEAR");               // stays: followed
  fs::create_symlink(board / "D" / "REAL", board / "D" / "ABS");  // stays: followed
  FakeSystem system;
  system.env["MERIX_DRIVE_C"] = board.string();
  PosixDosFiles files{system};
  files.KeepToTheBoard(true);

  // A search reports a link on the board as its file, and none that leads
  // off it (nor gives away such a file's size or date).
  std::vector<FoundFile> found;
  ASSERT_EQ(files.Find("C:\\D\\*.*", 0, &found), dos::kOk);
  std::set<std::string> names;
  for (const FoundFile& f : found) names.insert(f.name);
  EXPECT_EQ(names, (std::set<std::string>{"ABS", "NEAR", "REAL"}));
  // A search for the one name of such a link finds nothing, whereas opening the same name is
  // refused with kAccessDenied.
  EXPECT_EQ(files.Find("C:\\D\\FILE", 0, &found), dos::kNoMoreFiles);

  using Op = std::function<std::uint16_t(PosixDosFiles&, const std::string&)>;
  const Op open = [](PosixDosFiles& f, const std::string& p) {
    Handle h = kNoHandle;
    const std::uint16_t code = f.Open(p, OpenMode::kRead, &h);
    if (h != kNoHandle) f.Close(h);
    return code;
  };
  const Op create = [](PosixDosFiles& f, const std::string& p) {
    Handle h = kNoHandle;
    const std::uint16_t code = f.Create(p, &h);
    if (h != kNoHandle) f.Close(h);
    return code;
  };
  const Op createNew = [](PosixDosFiles& f, const std::string& p) {
    Handle h = kNoHandle;
    const std::uint16_t code = f.CreateNew(p, &h);
    if (h != kNoHandle) f.Close(h);
    return code;
  };
  const Op identify = [](PosixDosFiles& f, const std::string& p) {
    FileIdentity id;
    return f.IdentifyPath(p, &id);
  };
  // Writes T.$$$ anew for each call, so that a refusal concerns the target and not a missing
  // source.
  const Op replaceIt = [&](PosixDosFiles& f, const std::string& p) {
    merix::testing::WriteFileBytes(board / "D" / "T.$$$", "replaced\r\n");
    return f.Replace("C:\\D\\T.$$$", p);
  };
  const Op linkIt = [](PosixDosFiles& f, const std::string& p) { return f.Link(p, "C:\\D\\L.BAK"); };
  const Op find = [](PosixDosFiles& f, const std::string& p) {
    std::vector<FoundFile> found;
    return f.Find(p, 0, &found);
  };
  struct Case {
    const char* label;
    Op op;
    const char* path;
    std::uint16_t code;
  };
  const Case cases[] = {
      {"open through a file link", open, "C:\\D\\FILE", dos::kAccessDenied},
      {"open through a directory link", open, "C:\\OUT\\s", dos::kAccessDenied},
      {"open through .. above the root", open, "C:\\D\\UP", dos::kAccessDenied},
      {"create through a file link", create, "C:\\D\\FILE", dos::kAccessDenied},
      {"create through a dangling link", create, "C:\\D\\DANGLING", dos::kAccessDenied},
      {"create new in a directory link", createNew, "C:\\OUT\\NEW", dos::kAccessDenied},
      {"identify through a file link", identify, "C:\\D\\FILE", dos::kAccessDenied},
      {"replace through a file link", replaceIt, "C:\\D\\FILE", dos::kAccessDenied},
      {"link to a file link", linkIt, "C:\\D\\FILE", dos::kAccessDenied},
      {"search a directory link", find, "C:\\OUT\\*.*", dos::kAccessDenied},
      {"open through a near link", open, "C:\\D\\NEAR", dos::kOk},
      {"open through an absolute link on the board", open, "C:\\D\\ABS", dos::kOk},
      {"identify through a near link", identify, "C:\\D\\NEAR", dos::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // After each case the outside directory must be as it was, whatever the code. Unchanged bytes
    // rule out a rewrite, the single name rules out a new file, and the link count rules out a
    // second name for s, which would raise it to 2 without touching a byte.
    EXPECT_EQ(c.op(files, c.path), c.code);
    EXPECT_EQ(merix::testing::ReadFileBytes(outside / "s"), "outside\r\n");
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(outside)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"s"}) << "made outside the board";
    struct stat st {};
    ASSERT_EQ(::stat((outside / "s").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
  }
  // A link itself is removed as the link it is: the file it names stays.
  EXPECT_EQ(files.Remove("C:\\D\\FILE"), dos::kOk);
  // Looks at the link itself rather than at the file it led to, because the file is meant to be
  // still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(board / "D" / "FILE")));
  EXPECT_EQ(merix::testing::ReadFileBytes(outside / "s"), "outside\r\n");
}

// Kept to the board, the names of a path (their letter case, whether they
// exist) are looked up in the directories the walk holds: nothing is looked
// up behind a link off the board, neither a spelling of a name there nor a
// listing of the directory, whatever the operation; on the board a name of
// any letter case is found, through a link too.
TEST(KeptToTheBoard, NamesAreLookedUpOnTheBoardOnly) {
  TempDir tmp;
  const fs::path board = tmp.path() / "board";
  const fs::path outside = tmp.path() / "outside";
  fs::create_directories(board / "Dir");
  fs::create_directories(outside);
  merix::testing::WriteFileBytes(outside / "Secret.Txt", "outside\r\n");
  merix::testing::WriteFileBytes(board / "Dir" / "REAL.TXT", "on the board\r\n");
  fs::create_directory_symlink(outside, board / "OUT");
  fs::create_directory_symlink("Dir", board / "NEAR");
  FakeSystem system;
  system.env["MERIX_DRIVE_C"] = board.string();
  PosixDosFiles files{system};
  files.KeepToTheBoard(true);
  // Every open or listing of the directory off the board shows here.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Watches the directory itself for opens, reads and new entries. It is added after the files
  // were set up, so that the test's own writes are not counted.
  ASSERT_GE(::inotify_add_watch(watch, outside.c_str(), IN_OPEN | IN_ACCESS | IN_CREATE), 0);
  // Reading also takes the waiting events away, so each case starts with none. The descriptor does
  // not block: with nothing to report, read fails at once and the answer is false.
  const auto seenOutside = [&] {
    char events[4096];
    return ::read(watch, events, sizeof events) > 0;
  };

  struct Case {
    const char* label;
    std::function<std::uint16_t()> op;
    std::uint16_t code;
  };
  Handle h = kNoHandle;
  std::vector<FoundFile> found;
  FileIdentity id;
  // The Open in the argument has run before this body starts, so h already holds its result. It is
  // closed and reset here so that the next case can use the same variable.
  const auto closing = [&](std::uint16_t code) {
    if (h != kNoHandle) files.Close(h);
    h = kNoHandle;
    return code;
  };
  // A name that exists there and one that does not get the same code from Open, so the answer
  // tells nothing about what lies behind the link. Only the search for a single name reports
  // kNoMoreFiles in place of a refusal.
  const Case offBoard[] = {
      {"open a name of another case", [&] { return closing(files.Open("C:\\OUT\\SECRET.TXT", OpenMode::kRead, &h)); },
       dos::kAccessDenied},
      {"open a missing name", [&] { return closing(files.Open("C:\\out\\NONE", OpenMode::kRead, &h)); },
       dos::kAccessDenied},
      {"create new", [&] { return closing(files.RemoveThenCreateNew("C:\\OUT\\NEW.$$$", &h)); },
       dos::kAccessDenied},
      {"identify", [&] { return files.IdentifyPath("C:\\OUT\\secret.txt", &id); }, dos::kAccessDenied},
      {"search one name", [&] { return files.Find("C:\\OUT\\SECRET.TXT", 0, &found); }, dos::kNoMoreFiles},
      {"search the directory", [&] { return files.Find("C:\\OUT\\*.*", 0, &found); }, dos::kAccessDenied},
      {"remove", [&] { return files.Remove("C:\\OUT\\SECRET.TXT"); }, dos::kAccessDenied},
  };
  for (const Case& c : offBoard) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.op(), c.code);
    EXPECT_FALSE(seenOutside()) << "the directory off the board was opened or listed";
  }
  std::string host;
  ASSERT_EQ(files.HostPath("C:\\OUT\\SECRET.TXT", &host), dos::kOk);
  // The file outside is spelled Secret.Txt. Getting that spelling back would mean its directory
  // had been consulted; the name must come back as it was asked for. This covers a lookup by name
  // as well, which the watch does not report.
  EXPECT_EQ(host, (board / "OUT" / "SECRET.TXT").string()) << "a spelling off the board was looked up";
  EXPECT_FALSE(seenOutside());
  ::close(watch);
  // Read only after the watch is closed, since this read would itself open a file in the watched
  // directory.
  EXPECT_EQ(merix::testing::ReadFileBytes(outside / "Secret.Txt"), "outside\r\n");

  // On the board the codes do tell cases apart: a missing file gives kFileNotFound and a missing
  // directory kPathNotFound.
  const Case onBoard[] = {
      {"open in another case", [&] { return closing(files.Open("C:\\dir\\real.txt", OpenMode::kRead, &h)); },
       dos::kOk},
      {"open through a link on the board", [&] { return closing(files.Open("C:\\near\\Real.Txt", OpenMode::kRead, &h)); },
       dos::kOk},
      {"search one name", [&] { return files.Find("C:\\DIR\\REAL.TXT", 0, &found); }, dos::kOk},
      {"search the directory", [&] { return files.Find("C:\\dIR\\*.TXT", 0, &found); }, dos::kOk},
      {"open a missing name", [&] { return closing(files.Open("C:\\DIR\\NONE", OpenMode::kRead, &h)); },
       dos::kFileNotFound},
      {"open in a missing directory", [&] { return closing(files.Open("C:\\NONE\\REAL.TXT", OpenMode::kRead, &h)); },
       dos::kPathNotFound},
  };
  for (const Case& c : onBoard) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.op(), c.code);
  }
  ASSERT_EQ(files.HostPath("C:\\dir\\real.txt", &host), dos::kOk);
  EXPECT_EQ(host, (board / "Dir" / "REAL.TXT").string());
}

// The directories a kept walk went through are held for the next walks,
// but only while the name still shows that very directory: one swapped for
// another directory, or for a link off the board, is walked anew.
TEST(KeptToTheBoard, ADirectorySwappedBetweenOperationsIsWalkedAnew) {
  TempDir tmp;
  const fs::path board = tmp.path() / "board";
  const fs::path outside = tmp.path() / "outside";
  fs::create_directories(board / "D");
  fs::create_directories(outside);
  merix::testing::WriteFileBytes(board / "D" / "F", "first\r\n");
  merix::testing::WriteFileBytes(outside / "F", "outside\r\n");
  FakeSystem system;
  system.env["MERIX_DRIVE_C"] = board.string();
  PosixDosFiles files{system};
  files.KeepToTheBoard(true);
  // Opens the same DOS path each time and returns its text, or "" when the open fails. The three
  // files named F hold different texts, so the text tells which directory was reached.
  const auto read = [&](std::uint16_t* code) {
    Handle h = kNoHandle;
    *code = files.Open("C:\\D\\F", OpenMode::kRead, &h);
    char buffer[32] = {};
    std::size_t n = 0;
    if (*code == dos::kOk) {
      files.Read(h, buffer, sizeof buffer, &n);
      files.Close(h);
    }
    return std::string(buffer, n);
  };
  std::uint16_t code = 0;
  EXPECT_EQ(read(&code), "first\r\n");
  // The rename changes the name but not the directory's identity. A directory still held from the
  // first read now belongs to D.OLD, and using it for D would give "first" again.
  fs::rename(board / "D", board / "D.OLD");
  fs::create_directories(board / "D");
  merix::testing::WriteFileBytes(board / "D" / "F", "second\r\n");
  EXPECT_EQ(read(&code), "second\r\n") << "the directory held from before was taken";
  fs::remove_all(board / "D");
  // The link leads to a directory that does have a file F, so following it would succeed and give
  // "outside". The refusal therefore cannot come from a missing file.
  fs::create_directory_symlink(outside, board / "D");
  EXPECT_EQ(read(&code), "");
  EXPECT_EQ(code, dos::kAccessDenied);
  // Removes the link and not the directory it leads to, which frees the name for the first
  // directory to return.
  fs::remove(board / "D");
  fs::rename(board / "D.OLD", board / "D");  // the first one back: held, and right
  EXPECT_EQ(read(&code), "first\r\n");
}

TEST_F(DosFilesTest, ReplaceNeverPutsAFileInPlaceOfADevicePipeOrDirectory) {
  // The host's rename would put a regular file over a pipe or a device without complaint; only the
  // directory would stop it. For the first two the services have to look at the kind of the target
  // themselves.
  ASSERT_EQ(::mkfifo((tmp.path() / "PIPE").c_str(), 0644), 0);
  fs::create_directory(tmp.path() / "SUBDIR");
  std::vector<std::string> targets = {"PIPE", "SUBDIR"};
  // A character device of the test's own (the null device's numbers).
  if (::mknod((tmp.path() / "CHARDEV").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    // Making a device needs a privilege that an ordinary user lacks, so this target joins the list
    // only when mknod worked.
    targets.push_back("CHARDEV");
  }
  for (const std::string& name : targets) {
    SCOPED_TRACE(name);
    struct stat before {};
    ASSERT_EQ(::lstat((tmp.path() / name).c_str(), &before), 0);
    tmp.Write("NEW.$$$", "file");
    EXPECT_EQ(files.Replace("C:\\NEW.$$$", "C:\\" + name), dos::kAccessDenied);
    struct stat after {};
    ASSERT_EQ(::lstat((tmp.path() / name).c_str(), &after), 0);
    // The mode includes the kind of file, and the inode number tells whether it is still the same
    // object. Together they show that the target was neither replaced nor made anew.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(tmp.Exists("NEW.$$$"));
  }
}

TEST_F(DosFilesTest, ListingReportsValidDosNamesOnly) {
  tmp.Write("readme.txt", "12345");
  tmp.Write(".hidden", "");
  tmp.Write("longname.html", "");
  tmp.Write("toolongname", "");
  tmp.Write("a b.txt", "");
  tmp.Write("a.b.c", "");
  tmp.Write("name.", "");
  tmp.Write("tab\t.txt", "");
  tmp.Write("plus+.txt", "");
  tmp.Write("caf\xc3\xa9.txt", "");
  tmp.Write("Mixed.Dat", "");
  tmp.Write("noext", "");
  tmp.Write("locked.dat", "");
  MakeReadOnly("locked.dat");
  MakeDir("subdir");
  MakeDir("long.directory");

  // The mask asks for hidden, system and directory entries too, so a name that does not appear was
  // left out because of its form and not because of its attributes.
  std::vector<FoundFile> found;
  ASSERT_EQ(files.Find("C:\\*.*", dos::kAttrHidden | dos::kAttrSystem | dos::kAttrDirectory, &found),
            dos::kOk);
  // For a name that must not appear, hostName holds it in capitals, the form in which a search
  // would have reported it. The lookup below would otherwise miss a wrongly reported entry.
  struct Row {
    const char* label;
    const char* reported;  // "" when the host name must not appear
    const char* hostName;
    std::uint8_t attributes;
  } rows[] = {
      {"lower-case 8.3 name in capitals", "README.TXT", "readme.txt", dos::kAttrArchive},
      {"mixed case in capitals", "MIXED.DAT", "Mixed.Dat", dos::kAttrArchive},
      {"name without extension", "NOEXT", "noext", dos::kAttrArchive},
      {"read-only file", "LOCKED.DAT", "locked.dat", dos::kAttrArchive | dos::kAttrReadOnly},
      {"directory", "SUBDIR", "subdir", dos::kAttrDirectory},
      {"dot name (hidden, no 8.3 name)", "", ".HIDDEN", 0},
      {"extension longer than 3", "", "LONGNAME.HTML", 0},
      {"name longer than 8", "", "TOOLONGNAME", 0},
      {"blank", "", "A B.TXT", 0},
      {"several dots", "", "A.B.C", 0},
      {"trailing dot", "", "NAME.", 0},
      {"control character", "", "TAB\t.TXT", 0},
      {"character DOS forbids", "", "PLUS+.TXT", 0},
      {"bytes beyond ASCII", "", "CAF\xc3\xa9.TXT", 0},
      {"directory with a long name", "", "LONG.DIRECTORY", 0},
  };
  std::set<std::string> expected;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    auto it = std::find_if(found.begin(), found.end(), [&](const FoundFile& f) {
      return f.name == (row.reported[0] ? row.reported : row.hostName);
    });
    if (row.reported[0] == '\0') {
      EXPECT_EQ(it, found.end());
      continue;
    }
    expected.insert(row.reported);
    ASSERT_NE(it, found.end());
    EXPECT_EQ(it->attributes, row.attributes);
    // The host spelling is tested here, which shows that the check accepts small letters as well
    // as capitals.
    EXPECT_TRUE(IsDosName(row.hostName));
  }
  std::set<std::string> reported;
  for (const auto& f : found) reported.insert(f.name);
  // The rows look for names one by one; this comparison finds an extra entry that no row mentions.
  EXPECT_EQ(reported, expected) << "nothing else is reported";
  auto readme = std::find_if(found.begin(), found.end(),
                             [](const FoundFile& f) { return f.name == "README.TXT"; });
  ASSERT_NE(readme, found.end());
  EXPECT_EQ(readme->size, 5u);
}

// Shows which bits decide: entries that are hidden or directories need their bit in the mask,
// while a read-only file is found even with a mask of 0. The file .hid turns up only when asked
// for by name, as a wildcard search does not list it.
TEST_F(DosFilesTest, AttributeMaskDecidesWhatIsFound) {
  tmp.Write("plain.txt", "");
  tmp.Write("ro.txt", "");
  MakeReadOnly("ro.txt");
  tmp.Write(".hid", "");
  MakeDir("sub");
  struct Case {
    const char* label;
    const char* pattern;
    std::uint8_t mask;
    const char* names;
  } cases[] = {
      {"read-only plus archive: ordinary files", "C:\\*.*", 0x21, "PLAIN.TXT,RO.TXT"},
      {"no bits: ordinary files", "C:\\*.*", 0x00, "PLAIN.TXT,RO.TXT"},
      {"directory bit adds directories", "C:\\*.*", 0x10, "PLAIN.TXT,RO.TXT,SUB"},
      {"label bit finds no label", "C:\\*.*", 0x08, "PLAIN.TXT,RO.TXT"},
      {"named hidden file needs the hidden bit", "C:\\.hid", 0x21, ""},
      {"named hidden file with the hidden bit", "C:\\.hid", 0x02, ".HID"},
      {"named directory needs the directory bit", "C:\\SUB", 0x21, ""},
      {"named directory with every bit", "C:\\SUB", 0x3F, "SUB"},
      {"named file, any case", "C:\\PLAIN.TXT", 0x21, "PLAIN.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::uint16_t code = 0;
    EXPECT_EQ(FindNames(c.pattern, c.mask, &code), c.names);
    // A search that ends with no entry reports kNoMoreFiles rather than success with an empty
    // list.
    EXPECT_EQ(code, c.names[0] ? dos::kOk : dos::kNoMoreFiles);
  }
}

TEST_F(DosFilesTest, WildcardsMatchTheDosWay) {
  for (const char* name : {"a.txt", "ab.txt", "abc", "b.doc", "readme", "longer.txt"}) {
    tmp.Write(name, "");
  }
  tmp.Write("sub/inner.txt", "");
  tmp.Write("named.file.txt", "");  // a host name only the exact lookup can find
  struct Case {
    const char* label;
    const char* pattern;
    const char* names;
    std::uint16_t code;
  } cases[] = {
      {"star dot star: everything", "C:\\*.*", "A.TXT,AB.TXT,ABC,B.DOC,LONGER.TXT,README",
       dos::kOk},
      {"star alone: no extension", "C:\\*", "ABC,README", dos::kOk},
      {"question mark also matches nothing", "C:\\A?.TXT", "A.TXT,AB.TXT", dos::kOk},
      {"extension given", "c:\\*.txt", "A.TXT,AB.TXT,LONGER.TXT", dos::kOk},
      {"prefix star, no extension", "C:\\A*", "ABC", dos::kOk},
      {"prefix star, any extension", "C:\\A*.*", "A.TXT,AB.TXT,ABC", dos::kOk},
      {"text after a star is ignored", "C:\\A*Z.TXT", "A.TXT,AB.TXT", dos::kOk},
      {"one-letter names", "C:\\?.*", "A.TXT,B.DOC", dos::kOk},
      {"parts cut to 8.3", "C:\\LONGER??X.TXTX", "LONGER.TXT", dos::kOk},
      {"wildcard in the extension", "C:\\*.D?C", "B.DOC", dos::kOk},
      {"in a subdirectory, any case", "C:\\SUB\\*.*", "INNER.TXT", dos::kOk},
      {"no match", "C:\\*.ZIP", "", dos::kNoMoreFiles},
      {"missing directory", "C:\\NONE\\*.*", "", dos::kPathNotFound},
      {"trailing separator", "C:\\SUB\\", "", dos::kPathNotFound},
      {"host name of several dots, by name", "C:\\named.file.txt", "NAMED.FILE.TXT", dos::kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::uint16_t code = 0;
    EXPECT_EQ(FindNames(c.pattern, 0x21, &code), c.names);
    EXPECT_EQ(code, c.code);
  }
}

TEST_F(DosFilesTest, RenameAndLinkNeverReplace) {
  struct Case {
    const char* label;
    bool link;           // Link instead of Rename
    const char* target;  // host name of the target, made first when `exists`
    bool exists;
    const char* to;      // DOS path of the target
    std::uint16_t code;
  } cases[] = {
      {"rename onto an existing file", false, "DIR1.BAK", true, "C:\\DIR1.BAK", dos::kAccessDenied},
      {"rename onto a file of other case", false, "dir1.bak", true, "C:\\DIR1.BAK",
       dos::kAccessDenied},
      {"rename to a free name", false, "DIR1.BAK", false, "C:\\DIR1.BAK", dos::kOk},
      {"rename into a missing directory", false, "", false, "C:\\NONE\\DIR1.BAK",
       dos::kPathNotFound},
      {"link onto an existing file", true, "dir1.bak", true, "C:\\DIR1.BAK", dos::kAccessDenied},
      {"link to a free name", true, "DIR1.BAK", false, "C:\\DIR1.BAK", dos::kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets a new directory and drive C is pointed at it, so a DIR1.BAK made by one case
    // is not in the way of the next.
    TempDir dir;
    system.env["MERIX_DRIVE_C"] = dir.str();
    dir.Write("DIR1", "listing");
    if (c.exists) dir.Write(c.target, "backup");
    std::uint16_t code = c.link ? files.Link("C:\\DIR1", c.to) : files.Rename("C:\\DIR1", c.to);
    EXPECT_EQ(code, c.code);
    if (c.exists) {
      EXPECT_EQ(dir.Read(c.target), "backup");
    }
    if (c.code == dos::kOk) {
      EXPECT_EQ(dir.Read(c.target), "listing");
    }
    // DIR1 disappears only after a rename that succeeded. A link leaves both names, and a refused
    // call must leave the source where it was.
    EXPECT_EQ(dir.Exists("DIR1"), c.code != dos::kOk || c.link);
  }
  // The directory of the last case is gone by now, so the drive must lead to the fixture's own
  // again. Otherwise the missing drive root could be what fails, and not the missing file.
  system.env["MERIX_DRIVE_C"] = tmp.str();
  EXPECT_EQ(files.Rename("C:\\NOFILE", "C:\\OTHER"), dos::kFileNotFound);
}

// The expected codes are the same for root, whom the kernel would not refuse a write to a mode
// 0440 file, so the services must go by the mode bit themselves. The calls run in table order on
// the same files, since none of them is meant to change anything.
TEST_F(DosFilesTest, ReadOnlyFilesAndDirectoriesAreProtected) {
  tmp.Write("ro.dat", "kept");
  MakeReadOnly("ro.dat");
  tmp.Write("rw.dat", "data");
  MakeDir("sub");
  struct Case {
    const char* label;
    std::function<std::uint16_t()> call;
    std::uint16_t code;
  } cases[] = {
      {"delete a read-only file", [&] { return files.Remove("C:\\RO.DAT"); }, dos::kAccessDenied},
      {"delete a directory", [&] { return files.Remove("C:\\SUB"); }, dos::kAccessDenied},
      {"delete a missing file", [&] { return files.Remove("C:\\NONE"); }, dos::kFileNotFound},
      {"create over a read-only file", [&] { return WriteAll("C:\\RO.DAT", "x"); },
       dos::kAccessDenied},
      {"open a read-only file for writing",
       [&] {
         Handle h = kNoHandle;
         return files.Open("C:\\RO.DAT", OpenMode::kWrite, &h);
       },
       dos::kAccessDenied},
      {"open a read-only file for reading and writing",
       [&] {
         Handle h = kNoHandle;
         return files.Open("C:\\RO.DAT", OpenMode::kReadWrite, &h);
       },
       dos::kAccessDenied},
      {"open a directory", [&] {
         Handle h = kNoHandle;
         return files.Open("C:\\SUB", OpenMode::kRead, &h);
       },
       dos::kAccessDenied},
      {"create over a directory", [&] { return WriteAll("C:\\SUB", "x"); }, dos::kAccessDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.call(), c.code);
  }
  // A create empties a file it opens, so a refusal that came too late would show here as lost
  // text.
  EXPECT_EQ(tmp.Read("ro.dat"), "kept");
  EXPECT_EQ(ReadAll("C:\\RO.DAT"), "kept") << "a read-only file still opens for reading";
  EXPECT_EQ(files.Remove("C:\\RW.DAT"), dos::kOk);
  EXPECT_FALSE(tmp.Exists("rw.dat"));
}

TEST_F(DosFilesTest, StampsAreLocalTimeInTwoSecondSteps) {
  auto path = tmp.Write("stamp.dat", "x");
  // The odd second is chosen because a stamp counts in steps of two: 27 / 2 is 13, which reads
  // back as 26.
  SetHostMtime(path, LocalTime(1993, 5, 17, 14, 30, 27));
  Handle h = kNoHandle;
  ASSERT_EQ(files.Open("C:\\STAMP.DAT", OpenMode::kRead, &h), dos::kOk);
  DosStamp read;
  ASSERT_EQ(files.GetStamp(h, &read), dos::kOk);
  EXPECT_EQ(read.date, Stamp(1993, 5, 17, 0, 0, 0).date);
  // Only the time half of this Stamp is used; its date, built from year 0, means nothing.
  EXPECT_EQ(read.time, Stamp(0, 0, 0, 14, 30, 26).time) << "odd seconds step down";

  DosStamp set = Stamp(2001, 12, 31, 23, 59, 58);
  ASSERT_EQ(files.SetStamp(h, set), dos::kOk);
  // Both dates fit into the bits of a stamp, so a check of the field widths would let them pass;
  // it takes the calendar to refuse them. The modification time checked below also shows that
  // neither refused call changed the file.
  EXPECT_EQ(files.SetStamp(h, Stamp(2001, 13, 1, 0, 0, 0)), dos::kInvalidFunction);
  EXPECT_EQ(files.SetStamp(h, Stamp(2001, 2, 30, 0, 0, 0)), dos::kInvalidFunction);
  files.Close(h);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, LocalTime(2001, 12, 31, 23, 59, 58)) << "set through a read handle";

  std::vector<FoundFile> found;
  ASSERT_EQ(files.Find("C:\\STAMP.DAT", 0x21, &found), dos::kOk);
  // Fatal, because the lines after it read found[0], which must not be touched in an empty list.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].stamp.date, set.date);
  EXPECT_EQ(found[0].stamp.time, set.time);

  SetHostMtime(path, LocalTime(1975, 6, 1, 12, 0, 0));
  ASSERT_EQ(files.Find("C:\\STAMP.DAT", 0x21, &found), dos::kOk);
  // The first day of 1980 packs to 0 * 512 + 1 * 32 + 1 = 33. The time becomes 0 as well; noon of
  // the real date is not carried over.
  EXPECT_EQ(found[0].stamp.date, Stamp(1980, 1, 1, 0, 0, 0).date) << "before 1980: its first day";
  EXPECT_EQ(found[0].stamp.time, 0);
}

// What a search reports of each entry, a line each.
std::vector<std::string> Described(const std::vector<FoundFile>& found) {
  // Turns an entry into text so that a mismatch in any field can be read in the message.
  // std::to_string takes the attributes as a number and not as a character.
  std::vector<std::string> lines;
  for (const FoundFile& f : found) {
    lines.push_back(f.name + " attr " + std::to_string(f.attributes) + " size " +
                    std::to_string(f.size) + " date " + std::to_string(f.stamp.date) + " time " +
                    std::to_string(f.stamp.time));
  }
  return lines;
}

// "" when the lines are the same, else the first place they differ.
std::string FirstDifference(const std::vector<std::string>& expected,
                            const std::vector<std::string>& actual) {
  // Runs to the end of the longer list. With three lines expected and two given, the answer names
  // entry 2 and says that nothing was there.
  for (std::size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
    const std::string want = i < expected.size() ? expected[i] : "(nothing)";
    const std::string got = i < actual.size() ? actual[i] : "(nothing)";
    if (want != got) return "entry " + std::to_string(i) + ": expected " + want + ", got " + got;
  }
  return "";
}

// A wildcard search of a directory large enough for several threads reports
// what a plain model of it does: list the host names, look each DOS name the
// pattern matches up alone (the search of one name, which stats just it),
// order by the name in capitals, and of host names that differ only in case
// keep the first in byte order. With one thread and with four, the same
// entries in the same order with the same attributes, sizes and dates.
TEST_F(DosFilesTest, LargeDirectorySearchMatchesAPlainModel) {
  // Extension and first letter both follow from i, giving f0.zip, F1.ZIP, F2.Arc, f3.txt, F4.Z1P
  // and F5, then f6.zip and so on. Letter case thus varies between the entries in both parts of
  // the name.
  const char* extensions[] = {"zip", "ZIP", "Arc", "txt", "Z1P", ""};
  const std::time_t base = LocalTime(1991, 3, 9, 23, 59, 59);
  int written = 0;
  for (int i = 0; i < 1100; ++i, ++written) {
    std::string name = (i % 3 == 0 ? "f" : "F") + std::to_string(i);
    const char* ext = extensions[i % 6];
    if (ext[0] != '\0') name += std::string(".") + ext;
    auto path = tmp.Write("big/" + name, std::string(static_cast<std::size_t>(i % 37), 'x'));
    // A step of 86,399 seconds is one second short of a day. Each file gets another date, just
    // before midnight, and the time slips back slowly: one day after the base for i = 1, two days
    // less two seconds for i = 2. An error of one second or of one day would change the stamp.
    SetHostMtime(path, base + static_cast<std::time_t>(i) * 86'399 + i % 2);
    if (i % 50 == 7) MakeReadOnly("big/" + name);
  }
  // Host names that differ only in letter case: a file each, or a directory
  // and a file.
  tmp.Write("big/dup.zip", "lower");
  // Six bytes, where its twins have five and ten, so the reported size tells which of the three
  // files was chosen.
  tmp.Write("big/DUP.ZIP", "upper!");
  tmp.Write("big/Dup.Zip", "mixed case");
  MakeReadOnly("big/DUP.ZIP");
  MakeDir("big/CASE.DIR");
  tmp.Write("big/case.dir", "a file");
  // Names no DOS directory holds, sub-directories, a link to a file, a link
  // to nothing (listed, its stat fails like a file deleted after the
  // listing), a named pipe; dates before 1980 and after 2107.
  for (const char* name : {"toolongname.zip", "a.b.c", ".hidden", "sp ace.txt", "f1.zip.bak"}) {
    tmp.Write("big/" + std::string(name), "");
  }
  MakeDir("big/sub");
  tmp.Write("big/SUB2/inner.zip", "");
  ASSERT_EQ(::symlink("F1.ZIP", (tmp.path() / "big/link.zip").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (tmp.path() / "big/gone.zip").c_str()), 0);
  ASSERT_EQ(::mkfifo((tmp.path() / "big/pipe.zip").c_str(), 0644), 0);
  SetHostMtime(tmp.Write("big/old.zip", "o"), LocalTime(1970, 1, 2, 0, 0, 0));
  SetHostMtime(tmp.Write("big/late.zip", "l"), LocalTime(2200, 1, 1, 0, 0, 0));
  // Eight threads with at least 128 entries each need 1024 entries, and 1100 files were written.
  // If either constant grows past that, this stops the test before it passes without trying the
  // full number of threads.
  ASSERT_GT(written, PosixDosFiles::kMaxSearchThreads *
                         static_cast<int>(PosixDosFiles::kEntriesPerThread));

  auto model = [&](const std::string& leaf, std::uint8_t mask) {
    std::vector<std::pair<std::string, FoundFile>> listed;
    for (const auto& entry : fs::directory_iterator(tmp.path() / "big")) {
      const std::string host = entry.path().filename().string();
      // Uses the two public name functions to choose the names, so the model shares the rules for
      // names with the search but not its listing, threads, order or choice among twins.
      if (!IsDosName(host) || !DosNameMatches(leaf, host)) continue;
      std::vector<FoundFile> one;
      // Asks for the exact host spelling, which wins over a twin. The mask applies here, before
      // twins are dropped: with 0x21 the directory CASE.DIR is not found and the file case.dir
      // remains, while with 0x10 both are found and the directory comes first.
      if (files.Find("C:\\BIG\\" + host, mask, &one) == dos::kOk) listed.emplace_back(host, one[0]);
    }
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
      return a.second.name != b.second.name ? a.second.name < b.second.name : a.first < b.first;
    });
    std::vector<FoundFile> found;
    // After the sort, twins stand next to each other with the first host name in front, so it is
    // enough to compare with the last entry kept.
    for (const auto& [host, file] : listed) {
      if (found.empty() || found.back().name != file.name) found.push_back(file);
    }
    return found;
  };

  struct Case {
    const char* label;
    const char* leaf;
    std::uint8_t mask;
  } cases[] = {
      {"ordinary files", "*.*", 0x21},
      {"every kind", "*.*", 0x37},
      {"a pattern with wildcards in both parts", "F1*.Z?P", 0x21},
      {"a case twin that is a directory", "*.DIR", 0x10},
      {"no extension", "*.", 0x21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<std::string> expected = Described(model(c.leaf, c.mask));
    // Without this, a model and a search that both found nothing would count as agreeing.
    ASSERT_FALSE(expected.empty());
    for (int threads : {1, 4, 8}) {
      SCOPED_TRACE(threads);
      files.SetSearchThreads(threads);
      std::vector<FoundFile> found;
      EXPECT_EQ(files.Find(std::string("C:\\big\\") + c.leaf, c.mask, &found), dos::kOk);
      EXPECT_EQ(FirstDifference(expected, Described(found)), "");
    }
  }
  // The model sees the odd cases as the search must.
  std::vector<FoundFile> every = model("*.*", 0x37);
  auto named = [&every](const std::string& name) {
    return std::count_if(every.begin(), every.end(), [&](const FoundFile& f) { return f.name == name; });
  };
  EXPECT_EQ(named("DUP.ZIP"), 1);
  EXPECT_EQ(named("CASE.DIR"), 1);
  EXPECT_EQ(named("LINK.ZIP"), 1);
  // The dangling link and the pipe have names that DOS could hold, so they are absent for what
  // they are and not for how they are spelled.
  EXPECT_EQ(named("GONE.ZIP"), 0);
  EXPECT_EQ(named("PIPE.ZIP"), 0);
  EXPECT_EQ(named("SUB2"), 1);
  auto dup = std::find_if(every.begin(), every.end(), [](const FoundFile& f) { return f.name == "DUP.ZIP"; });
  ASSERT_NE(dup, every.end());
  EXPECT_EQ(dup->size, 6u) << "of the case twins, the first host name in byte order";
  EXPECT_EQ(dup->attributes, dos::kAttrArchive | dos::kAttrReadOnly);
}

TEST(DosCodeFromErrnoTest, MapsEveryErrnoTheProgramMeets) {
  // EIO has two rows because its code depends on the direction. EDOM, an error of mathematical
  // functions, stands for the values without a rule of their own.
  struct Case {
    const char* label;
    int error;
    bool writing;
    std::uint16_t code;
  } cases[] = {
      {"no such file", ENOENT, false, dos::kFileNotFound},
      {"not a directory", ENOTDIR, false, dos::kPathNotFound},
      {"process out of descriptors", EMFILE, false, dos::kTooManyOpenFiles},
      {"system out of descriptors", ENFILE, false, dos::kTooManyOpenFiles},
      {"permission", EACCES, false, dos::kAccessDenied},
      {"operation not permitted", EPERM, false, dos::kAccessDenied},
      {"read-only file system", EROFS, true, dos::kAccessDenied},
      {"busy", EBUSY, false, dos::kAccessDenied},
      {"text file busy", ETXTBSY, true, dos::kAccessDenied},
      {"try again", EAGAIN, false, dos::kAccessDenied},
      {"interrupted", EINTR, false, dos::kAccessDenied},
      {"is a directory", EISDIR, false, dos::kAccessDenied},
      {"bad descriptor", EBADF, false, dos::kInvalidHandle},
      {"other device", EXDEV, false, dos::kNotSameDevice},
      {"exists", EEXIST, false, dos::kFileExists},
      {"disk full", ENOSPC, true, dos::kDiskFull},
      {"quota", EDQUOT, true, dos::kDiskFull},
      {"I/O error reading", EIO, false, dos::kReadFault},
      {"I/O error writing", EIO, true, dos::kWriteFault},
      {"anything else", EDOM, false, dos::kInvalidFunction},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosCodeFromErrno(c.error, c.writing), c.code) << c.label;
  }
}

TEST_F(DosFilesTest, AFullDiskGivesAShortWrite) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this host";
  Handle h = kNoHandle;
  ASSERT_EQ(files.Open("/dev/full", OpenMode::kWrite, &h), dos::kOk);
  // Starts at a value that cannot be right, so the 0 below must have been stored by Write.
  std::size_t written = 99;
  // The host reports a full disk as an error, but Write must turn it into success with a short
  // count. A caller therefore has to compare the count with what it asked for.
  EXPECT_EQ(files.Write(h, "some bytes", 10, &written), dos::kOk);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(files.Close(h), dos::kOk);
}

TEST_F(DosFilesTest, FilesNeverTakeTheStandardStreams) {
  tmp.Write("data.txt", "file");
  int savedStdin = ::dup(0);
  // POSIX gives a new file the lowest free descriptor. With 0 closed, the open below would get it
  // unless the services move the file above 2.
  ASSERT_GE(savedStdin, 0);
  ::close(0);
  Handle h = kNoHandle;
  std::uint16_t code = files.Open("C:\\DATA.TXT", OpenMode::kRead, &h);
  ::dup2(savedStdin, 0);
  ::close(savedStdin);
  // Checked only after standard input is back in place, since a fatal failure before that would
  // leave the rest of the test program without it.
  ASSERT_EQ(code, dos::kOk);
  EXPECT_GT(h, 2);
  files.Close(h);

  char c = 0;
  std::size_t n = 0;
  // The three standard descriptors are refused as handles although they may well be open in the
  // process.
  EXPECT_EQ(files.Read(0, &c, 1, &n), dos::kInvalidHandle);
  EXPECT_EQ(files.Write(1, "x", 1, &n), dos::kInvalidHandle);
  EXPECT_EQ(files.Close(2), dos::kInvalidHandle);
}

TEST_F(DosFilesTest, FaultyWrapperFailsChosenCalls) {
  tmp.Write("a.txt", "aaaa");
  testing::FaultyDosFiles faulty(files);

  // The third open fails once; the others pass through.
  faulty.FailOperation(DosOperation::kOpen, dos::kSharingViolation, 2, 1);
  // The rule above lets two calls through and fails one. Four opens thus cover the calls before
  // it, the failure itself, and the return to normal.
  std::vector<std::uint16_t> codes;
  for (int i = 0; i < 4; ++i) {
    Handle h = kNoHandle;
    codes.push_back(faulty.Open("C:\\A.TXT", OpenMode::kRead, &h));
    if (h != kNoHandle) faulty.Close(h);
  }
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{0, 0, dos::kSharingViolation, 0}));
  // The failed open is counted as well, though it gave no handle.
  EXPECT_EQ(faulty.Calls(DosOperation::kOpen), 4);
  faulty.ClearFaults();

  // Only writes on handles opened with "BLT" in their path fail.
  faulty.FailOperation(DosOperation::kWrite, dos::kWriteFault, 0, -1, "BLT");
  Handle bulletin = kNoHandle, other = kNoHandle;
  ASSERT_EQ(faulty.Create("C:\\HOT.BLT", &bulletin), dos::kOk);
  ASSERT_EQ(faulty.Create("C:\\OTHER.TXT", &other), dos::kOk);
  std::size_t n = 0;
  EXPECT_EQ(faulty.Write(bulletin, "hot", 3, &n), dos::kWriteFault);
  EXPECT_EQ(faulty.Write(other, "fine", 4, &n), dos::kOk);
  faulty.Close(bulletin);
  faulty.Close(other);
  // The file exists but is empty: the fault took the place of the real write instead of following
  // it.
  EXPECT_EQ(tmp.Read("HOT.BLT"), "");
  EXPECT_EQ(tmp.Read("OTHER.TXT"), "fine");
  faulty.ClearFaults();

  // A write rule of code 0 is a full disk: part of the bytes, a short count.
  faulty.FailOperation(DosOperation::kWrite, dos::kOk);
  Handle h = kNoHandle;
  ASSERT_EQ(faulty.Create("C:\\FULL.TXT", &h), dos::kOk);
  EXPECT_EQ(faulty.Write(h, "0123456789", 10, &n), dos::kOk);
  // Half of the ten bytes were written and the code was still kOk. The file read back further down
  // holds exactly these five.
  EXPECT_EQ(n, 5u);
  faulty.ClearFaults();

  // A failing close still releases the handle.
  faulty.FailOperation(DosOperation::kClose, dos::kWriteFault);
  EXPECT_EQ(faulty.Close(h), dos::kWriteFault);
  // fcntl gives -1 for a descriptor that is not open, so the real close did happen behind the
  // reported failure. A caller must not close the handle again after such a code.
  EXPECT_EQ(::fcntl(h, F_GETFD), -1);
  EXPECT_EQ(tmp.Read("FULL.TXT"), "01234");
  faulty.ClearFaults();

  // A two-path rule matches the target as well; the files stay untouched.
  faulty.FailOperation(DosOperation::kRename, dos::kAccessDenied, 0, -1, "A.BAK");
  EXPECT_EQ(faulty.Rename("C:\\A.TXT", "C:\\A.BAK"), dos::kAccessDenied);
  EXPECT_TRUE(tmp.Exists("a.txt"));
  // The rule is still in force here, but neither path contains A.BAK, so the call goes through and
  // the file takes the new name as it was given.
  EXPECT_EQ(faulty.Rename("C:\\A.TXT", "C:\\B.TXT"), dos::kOk);
  EXPECT_TRUE(tmp.Exists("B.TXT"));
}

}  // namespace
}  // namespace merix::platform
