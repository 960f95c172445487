// End-to-end runs of the built binary on generated boards, checked against a
// plain model of the rules written here from scratch: the line reader (CR
// dropped, LF ends a line, so does a Ctrl-Z, and one at the start of a line
// ends the file; at most 80 characters, the next one lost), the comma
// fields, the count per name on disk (capped at 65,535, date of the last
// line, time of the first), the work database in name order with its
// summary line on the log, and every DIR file's annotations.
// The boards mix names on disk and gone, names first appearing in sorted and
// in random order, uploads, odd lines, a count past the cap, continuation
// lines and count lines of an earlier run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/dos_chars.h"
#include "testkit/fakes.h"
#include "testkit/work_records.h"

namespace merix::testing {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kCap = 65535;

// ---------------------------------------------------------------------------
// The model

// The log's lines as the line reader gives them.
std::vector<std::string> ModelLines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  auto eof = [&] { return i >= log.size() || log[i] == dos::kCtrlZ; };
  while (!eof()) {
    std::string line;
    bool ended = false;  // by a LF, or by a character lost after 80
    while (i < log.size()) {
      const char c = log[i++];
      if (c == '\r') continue;
      if (c == dos::kCtrlZ) break;  // consumed; the next line starts after it
      if (c == '\n' || line.size() == 80) {
        ended = true;
        break;
      }
      line += c;
    }
    if (line.empty() && !ended) line = std::string(1, dos::kCtrlZ);
    lines.push_back(line);
  }
  return lines;
}

// Fields 1 to 5: runs of characters other than the comma.
std::vector<std::string> ModelFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : line) {
    if (c == ',') {
      if (!field.empty()) fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty()) fields.push_back(field);
  return fields;
}

struct ModelNode {
  unsigned count = 0;
  std::string dlDate, dlTime, diskDate;
};

// name -> node, for the names on disk (diskDate by name).
std::map<std::string, ModelNode> ModelCount(const std::string& log,
                                            const std::map<std::string, std::string>& disk) {
  std::map<std::string, ModelNode> nodes;
  for (const std::string& line : ModelLines(log)) {
    std::vector<std::string> f = ModelFields(line);
    f.resize(std::max<std::size_t>(f.size(), 5));
    const unsigned inc = f[0].size() >= 2 && f[0][1] == 'D' ? 1 : 0;
    const std::string name = f[4].substr(0, 12);
    const std::string date = f[2].substr(0, 16);
    auto it = nodes.find(name);
    if (it != nodes.end()) {
      it->second.dlDate = date;
      it->second.count = std::min(kCap, it->second.count + inc);
      continue;
    }
    auto onDisk = disk.find(name);
    if (onDisk == disk.end()) continue;
    nodes[name] = ModelNode{inc, date, f[3].substr(0, 5), onDisk->second};
  }
  return nodes;
}

std::string Record(const std::string& name, const ModelNode& n) {
  return WorkRecordBytes(name, n.count, n.dlDate, n.dlTime, n.diskDate);
}

std::string Annotation(unsigned count) {
  return std::string(31, ' ') + "| Downloaded -> " + std::to_string(count) + " Time(s)";
}

bool SpellsOldCount(const std::string& line) {
  std::string letters;
  for (char c : line) {
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (up >= 'A' && up <= 'Z') letters += up;
  }
  return letters == "DOWNLOADEDTIMES";
}

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  std::string body = text.substr(0, text.find(dos::kCtrlZ));
  while (from < body.size()) {
    std::size_t end = body.find("\r\n", from);
    lines.push_back(body.substr(from, end - from));
    from = end + 2;
  }
  return lines;
}

bool StartsEntry(const std::string& line) {
  if (line.empty()) return false;
  const char c = line[0];
  return std::string_view("!#$&()*^").find(c) != std::string_view::npos || (c >= '0' && c <= '9') ||
         (c >= 'A' && c <= 'Z');
}

// The DIR file after the run, given the records by name and the names
// matched so far in the run.
std::string ModelDirFile(const std::string& before, const std::map<std::string, ModelNode>& records,
                         std::set<std::string>& matched) {
  const std::vector<std::string> lines = SplitCrLf(before);
  std::string out;
  std::size_t i = 0;
  while (i < lines.size() && !StartsEntry(lines[i])) out += lines[i++] + "\r\n";
  // An empty line goes with the nearest non-empty line above it.
  bool aboveBlank = false;
  auto note = [&](const std::string& l) {
    if (!l.empty()) aboveBlank = l[0] == ' ';
  };
  while (i < lines.size()) {
    std::vector<std::string> entry = {lines[i]};
    note(lines[i++]);
    while (i < lines.size() && (lines[i].empty() ? aboveBlank : lines[i][0] == ' ')) {
      note(lines[i]);
      entry.push_back(lines[i++]);
    }
    std::string key = entry[0].substr(0, 12);
    key = key.substr(0, key.find(' '));
    auto it = records.find(key);
    if (key.empty() || it == records.end()) {
      for (const std::string& l : entry) out += l + "\r\n";
      continue;
    }
    matched.insert(key);
    bool old = false;
    for (std::size_t k = 0; k < entry.size(); ++k) {
      if (k > 0 && SpellsOldCount(entry[k])) {
        old = true;
        out += Annotation(it->second.count) + "\r\n";
      } else {
        out += entry[k] + "\r\n";
      }
    }
    if (!old) out += Annotation(it->second.count) + "\r\n";
  }
  return out;  // the rewritten file has no Ctrl-Z
}

// ---------------------------------------------------------------------------
// The generated board

void DateFiles(const fs::path& dir, int year, int month, int day) {
  for (const auto& f : fs::directory_iterator(dir)) SetNoonDate(f.path(), year, month, day);
}

struct GeneratedBoard {
  TempDir dir;
  std::map<std::string, std::string> disk;  // name -> YY/MM/DD
  std::string log;
  std::vector<std::string> dirFiles = {"DIR1", "DIR2", "UPLOAD", "GAMES1", "GUPLOAD"};
  std::map<std::string, std::string> dirBefore;

  explicit GeneratedBoard(bool sortedFirstAppearance, unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    CopySample(dir.path());
    fs::remove_all(dir.path() / "FILES");
    dir.Write("PCB/MERIX.CFG",
              "PCB C:\\PCB\\PCBOARD.DAT\r\nDLFILE C:\\FILES\\MAIN\r\nDLFILE C:\\FILES\\GAMES\r\n"
              "CONFS 0 1\r\nOUTFILE C:\\PCB\\MERIX.DAT\r\nBLT C:\\PCB\\GEN\\HOTFILES\r\n"
              "MIN_DOWNLOAD 2\r\nMIN_DLCOUNT 1\r\nBAKS NO\r\n");

    // Names: on disk in MAIN (92/07/01) or GAMES (91/03/15), one in both
    // (the directory scanned last gives its date), and names gone.
    std::set<std::string> made;
    auto name = [&] {
      for (;;) {
        std::string n(1, static_cast<char>('A' + pick(26)));
        const std::size_t length = 2 + pick(7);
        while (n.size() < length) n += "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"[pick(37)];
        n += pick(10) == 0 ? "" : ".ZIP";
        if (made.insert(n).second) return n;
      }
    };
    std::vector<std::string> onDisk, gone;
    for (int i = 0; i < 150; ++i) {
      const std::string n = name();
      const bool games = i % 3 == 0;
      dir.Write(std::string(games ? "FILES/GAMES/" : "FILES/MAIN/") + n, "x");
      disk[n] = games ? "91/03/15" : "92/07/01";
      onDisk.push_back(n);
    }
    for (const char* n : {"DUPLICAT.ZIP", "ABCDEFGH.ZIP", "HOT.ZIP"}) {
      dir.Write(std::string("FILES/MAIN/") + n, "x");
      disk[n] = "92/07/01";
      onDisk.push_back(n);
    }
    dir.Write("FILES/GAMES/DUPLICAT.ZIP", "x");
    disk["DUPLICAT.ZIP"] = "91/03/15";
    for (int i = 0; i < 50; ++i) gone.push_back(name());
    DateFiles(dir.path() / "FILES/MAIN", 1992, 7, 1);
    DateFiles(dir.path() / "FILES/GAMES", 1991, 3, 15);

    // The log: every name once, in sorted or random order of first
    // appearance, then lines of every shape, a name past the cap, and a
    // Ctrl-Z ending a line, then one more line and a Ctrl-Z ending the file.
    std::vector<std::string> all = onDisk;
    all.insert(all.end(), gone.begin(), gone.end());
    if (sortedFirstAppearance) {
      std::sort(all.begin(), all.end());
    } else {
      std::shuffle(all.begin(), all.end(), rng);
    }
    long lineNo = 0;
    auto date = [&] {
      const long day = lineNo++ * 360 / 75000;
      char text[16];
      std::snprintf(text, sizeof text, "%02ld-%02ld-1992", day / 30 + 1, day % 30 + 1);
      return std::string(text);
    };
    auto time = [&] {
      char text[8];
      std::snprintf(text, sizeof text, "%02zu:%02zu", pick(24), pick(60));
      return std::string(text);
    };
    auto line = [&](const std::string& type, const std::string& n) {
      return type + ",JOHN SMITH," + date() + "," + time() + "," + n + ",Z,0,2400\r\n";
    };
    for (const std::string& n : all) log += line(pick(4) == 0 ? "(U)" : "(D)", n);
    const std::string longUser(70, 'W');
    for (int i = 0; i < 6000; ++i) {
      const std::string& n = pick(5) == 0 ? gone[pick(gone.size())] : onDisk[pick(onDisk.size())];
      std::string lower = n;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      switch (pick(16)) {
        case 0: log += line("(U)", n); break;
        case 1: log += line("(d)", n); break;
        case 2: log += line("(D)", lower); break;
        case 3: log += "(D)," + longUser + "," + date() + "," + time() + "," + n + ",Z,0,2400\r\n"; break;
        case 4: log += std::string(80, 'X') + "Y" + line("(D)", n); break;  // the rest is a line
        case 5: log += "(D),JO\rHN," + date() + ",1\r0:00," + n + "\r,Z\r\n"; break;
        case 6: log += pick(2) == 0 ? "\r\n" : ",,,,\r\n"; break;
        case 7: log += "(D),JOHN SMITH," + date() + "\r\n"; break;
        case 8: log += ",,(D),,JOHN,," + date() + ",," + time() + ",," + n + ",,Z\r\n"; break;
        case 9: log += line("(D)", "ABCDEFGH.ZIPX"); break;  // cut to a name on disk
        case 10: log += "(D),JOHN," + date() + "-extra," + time() + ":59," + n + ",Z\r\n"; break;
        case 11: log += line("(D)", n + " "); break;
        case 12: log += "(D),JOHN," + date() + "," + time() + "," + n + "\n"; break;  // LF alone
        default: log += line("(D)", n); break;
      }
      if (i == 3000) {
        for (unsigned k = 0; k < kCap + 5; ++k) log += "(D),A," + date() + ",01:00,HOT.ZIP,Z\r\n";
      }
    }
    log += "(D),LAST ONE," + date() + ",23:59," + onDisk[0] + dos::kCtrlZ +
           line("(D)", onDisk[1]) + dos::kCtrlZ + line("(D)", onDisk[2]);
    dir.Write("PCB/MAIN/DOWNLOAD.TXT", log);

    // DIR files: entries of names on disk, gone and never logged, with
    // continuation lines, old count lines and empty lines.
    std::vector<std::string> listed = onDisk;
    listed.insert(listed.end(), gone.begin(), gone.end());
    listed.push_back("NEVERLOG.ZIP");
    std::shuffle(listed.begin(), listed.end(), rng);
    listed.erase(listed.begin() + 3, listed.begin() + 6);  // a few listed nowhere
    for (std::size_t f = 0; f < dirFiles.size(); ++f) {
      std::string text = "               Files of area " + std::to_string(f) + "\r\n====\r\n\r\n";
      for (std::size_t e = f; e < listed.size(); e += dirFiles.size()) {
        char head[64];
        std::snprintf(head, sizeof head, "%-12s%9zu  07-01-92  ", listed[e].c_str(), 1000 + e);
        text += head + std::string("Some program or other\r\n");
        const std::size_t shape = pick(10);
        if (shape < 3) text += std::string(31, ' ') + "| more about it\r\n";
        if (shape == 3) text += std::string(31, ' ') + "| Downloaded -> 7 Time(s)\r\n";
        if (shape == 4) text += std::string(31, ' ') + "| a line\r\n\r\n" + std::string(31, ' ') + "|downloaded ->12 times\r\n";
        if (shape == 5) text += "\r\n";
      }
      text += dos::kCtrlZ;
      dir.Write("PCB/DIR/" + dirFiles[f], text);
      dirBefore[dirFiles[f]] = text;
    }
  }
};

TEST(CountingModel, RunAgreesWithTheModelOnGeneratedBoards) {
  struct Case {
    const char* label;
    bool sorted;
    unsigned seed;
  };
  for (const Case& c : {Case{"names first appear in random order", false, 11},
                        Case{"names first appear in sorted order", true, 12}}) {
    SCOPED_TRACE(c.label);
    GeneratedBoard board(c.sorted, c.seed);
    RunResult r = RunMerix({"C:\\PCB\\MERIX.CFG", "/NEW"}, {{"MERIX_DRIVE_C", board.dir.str()}});
    ASSERT_EQ(r.exitCode, 0) << r.output.substr(0, 2000);

    std::map<std::string, ModelNode> nodes = ModelCount(board.log, board.disk);
    std::map<std::string, ModelNode> records;
    for (const auto& [name, node] : nodes)
      if (node.count >= 1) records[name] = node;
    ASSERT_GT(records.size(), 100u);
    ASSERT_EQ(records.at("HOT.ZIP").count, kCap);
    ASSERT_EQ(records.at("DUPLICAT.ZIP").diskDate, "91/03/15");

    std::string expected;
    for (const auto& [name, node] : records) expected += Record(name, node);
    EXPECT_EQ(board.dir.Read("PCB/MERIX.DAT"), expected);

    EXPECT_NE(r.output.find("\n" + std::to_string(records.size()) +
                            " Files with 1 or more Downloads written.\n"),
              std::string::npos);

    std::set<std::string> matched;
    for (const std::string& f : board.dirFiles) {
      SCOPED_TRACE(f);
      const std::string before = board.dirBefore.at(f);
      // Once every record has been found, no later DIR file is opened.
      const std::string want =
          matched.size() == records.size() ? before : ModelDirFile(before, records, matched);
      EXPECT_EQ(board.dir.Read("PCB/DIR/" + f), want);
    }
  }
}

}  // namespace
}  // namespace merix::testing
