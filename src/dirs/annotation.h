// The test that tells an annotation line of an earlier run (see
// run/annotation_line.h for the line itself) from a description.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/counted_string.h"

namespace merix::dirs {

// The letters A to Z of text in order (after code-page-437 upper-casing),
// every other character dropped; at most 255 letters are kept.
support::Text255 LetterSequence(std::string_view text);

// True when line is an annotation line written by an earlier run: its
// letters spell exactly the letters of annotation, or those of the built-in
// form, in the same order. Counts, dates, times and the PIPE column play no
// part; a line without letters never is one.
bool IsOldAnnotation(std::string_view line, std::string_view annotation);

// IsOldAnnotation for one annotation and many lines: the annotation's
// letters are taken once, when the first line is tested.
class OldAnnotationTest {
 public:
  explicit OldAnnotationTest(std::string_view annotation) : annotation_(annotation) {}
  bool operator()(std::string_view line);

 private:
  std::string_view annotation_;
  char letters_[255];  // the first letterCount_ are the annotation's letters
  std::size_t letterCount_ = 0;
  bool lettersTaken_ = false;
  bool lettersBuiltIn_ = false;  // the annotation spells the built-in form
};

}  // namespace merix::dirs
