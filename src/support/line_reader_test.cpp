/*
 * Runs the line reader over real files, opened with buffers from one byte to larger than the whole
 * text, and checks that where a buffer ends never changes the lines. The fixture writes the bytes,
 * opens them and turns each ReadTextLineInto call into a string. The table test asks for a fixed
 * number of lines, so it can read on past the end; the loop test stops by Eof and goes through the
 * CountedString form.
 */
#include "support/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/text_file.h"
#include "testkit/file_rig.h"

namespace merix::support {
namespace {

const std::string kEnd = "\x1A";  // the line that stands for the end

class LineReaderRig : public ::testing::Test, protected testing::FileRig {
 protected:
  LineReaderRig() : FileRig(1) {}
  // Opens `bytes` as a text file with a buffer of `bufferSize` bytes.
  TextFile& Open(const std::string& bytes, std::size_t bufferSize) {
    std::string path = dir.Write("lines.txt", bytes).string();
    file.AssignResilient(files, path);
    file.SetBuffer(bufferSize);
    // An EXPECT only records a failed open; the test still goes on to read.
    EXPECT_EQ(file.OpenForInput(), 0);
    return file;
  }
  // The vector holds exactly maxChars bytes, because the reader stores no terminator and reports
  // the length instead.
  std::string ReadLine(std::size_t maxChars) {
    std::vector<char> out(maxChars);
    std::size_t n = ReadTextLineInto(file, out.data(), maxChars);
    return std::string(out.data(), n);
  }

  // One TextFile serves every case in turn, so each round closes it before the next Open assigns
  // it again.
  TextFile file;
};

TEST_F(LineReaderRig, LinesAtEveryBufferSize) {
  // The characters run from '!' to 'z' and repeat only after 90, so the neighbours of the cut
  // differ: index 80 is 'q', the lost one, and index 81 is 'r', which starts the next line.
  const std::string hundred = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += static_cast<char>('!' + i % 90);
    return s;
  }();
  const std::string eighty(80, 'e');
  struct Case {
    const char* label;
    std::string bytes;
    std::size_t maxChars;
    std::vector<std::string> lines;  // every line read, the end lines included
  } const cases[] = {
      {"a 100-character line at 80: character 81 is lost, 82-100 come next",
       hundred + "\r\nnext\r\n", 80, {hundred.substr(0, 80), hundred.substr(81), "next", kEnd}},
      {"exactly 80 characters fit; the line end is not a character", eighty + "\r\nx\r\n", 80,
       {eighty, "x", kEnd}},
      {"after a full line a CR is dropped and the next character is the one lost", eighty + "\rx\n", 80,
       {eighty, "", kEnd}},
      {"a long last line without LF", hundred, 80,
       {hundred.substr(0, 80), hundred.substr(81), kEnd}},
      {"last line without LF, then the lone Ctrl-Z", "one\r\ntwo", 80, {"one", "two", kEnd}},
      {"the end line repeats at the end of the file", "a\n", 80, {"a", kEnd, kEnd}},
      {"an empty file is the end line at once", "", 80, {kEnd, kEnd}},
      {"Ctrl-Z ends a line; reading goes on after it", "abcdefghij\x1A" "klmnopqrstuvw\r\n", 80,
       {"abcdefghij", "klmnopqrstuvw", kEnd}},
      {"Ctrl-Z at the start of a line is the end line", "a\r\n\x1A" "b\r\n", 80,
       {"a", kEnd, "b", kEnd}},
      {"a full line ended by Ctrl-Z", eighty + "\x1A", 80, {eighty, kEnd}},
      {"CR is dropped wherever it stands", "a\rbcdefghijklmnopq\r\r\n", 80,
       {"abcdefghijklmnopq", kEnd}},
      {"empty lines", "\r\n\n\r\n", 80, {"", "", "", kEnd}},
      {"control and high bytes are characters", "\t\x01\x1B\x7F\xB1\xFF\r\n", 80,
       {"\t\x01\x1B\x7F\xB1\xFF", kEnd}},
      {"a one-character line limit", "abc\nd\n", 1, {"a", "c", "d", kEnd}},
      {"a 255-character limit", std::string(300, 'z') + "\n", 255,
       {std::string(255, 'z'), std::string(44, 'z'), kEnd}},
  };
  // Below 8 bytes the scan never has a whole word to load; 7, 8 and 9 lie around that step. Size 1
  // needs a refill for each byte, 128 splits the longer lines, and 10240 holds any case whole.
  for (std::size_t bufferSize : {1, 2, 3, 7, 8, 9, 128, 10240}) {
    for (const Case& c : cases) {
      Open(c.bytes, bufferSize);
      std::vector<std::string> lines;
      // Reads as many lines as the case expects rather than asking Eof, so lines after a Ctrl-Z
      // and repeated end lines are checked too.
      for (std::size_t i = 0; i < c.lines.size(); ++i) lines.push_back(ReadLine(c.maxChars));
      EXPECT_EQ(lines, c.lines) << c.label << " (buffer " << bufferSize << ")";
      file.Close();
    }
  }
}

TEST_F(LineReaderRig, ReadingLoopStopsAtTheMarkAfterTheLastLine) {
  // A DIR file as the BBS keeps it: CR LF lines and a Ctrl-Z at the end.
  for (std::size_t bufferSize : {1, 5, 1024}) {
    Open("FILE1.ZIP\r\nFILE2.ZIP\r\n\x1A", bufferSize);
    std::vector<std::string> lines;
    // Eof has to see the Ctrl-Z before it is read; otherwise a third line holding only that
    // character would be added.
    while (!file.Eof()) {
      CountedString<80> line;
      ReadTextLine(file, line);
      lines.push_back(line.str());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"FILE1.ZIP", "FILE2.ZIP"}))
        << "buffer " << bufferSize;
    file.Close();
  }
}

}  // namespace
}  // namespace merix::support
