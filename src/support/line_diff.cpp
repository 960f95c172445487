// Myers' difference algorithm, linear-space form: the middle snake of the
// shortest edit path splits the problem in two, each with at most half the
// differences, until one side is empty. Lines are compared as numbers
// (equal lines get the same number) once, up front.
#include "support/line_diff.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_map>

namespace merix::support {

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

namespace {

class Differ {
 public:
  Differ(const std::vector<int>& a, const std::vector<int>& b, std::vector<Edit>* out)
      : a_(a), b_(b), out_(*out) {
    const std::size_t size = a.size() + b.size() + 5;
    forward_.resize(size);
    backward_.resize(size);
  }

  void Run(long x0, long x1, long y0, long y1) {
    // Common start and end are kept as they are.
    while (x0 < x1 && y0 < y1 && a_[x0] == b_[y0]) Keep(x0++, y0++);
    const long keepX = x1;
    while (x0 < x1 && y0 < y1 && a_[x1 - 1] == b_[y1 - 1]) --x1, --y1;
    if (x0 == x1) {
      for (long y = y0; y < y1; ++y) out_.push_back({EditKind::kInsert, Index(x0), Index(y)});
    } else if (y0 == y1) {
      for (long x = x0; x < x1; ++x) out_.push_back({EditKind::kDelete, Index(x), Index(y0)});
    } else {
      long sx, sy, ex, ey;
      MiddleSnake(x0, x1, y0, y1, &sx, &sy, &ex, &ey);
      Run(x0, sx, y0, sy);
      for (long x = sx, y = sy; x < ex; ++x, ++y) Keep(x, y);
      Run(ex, x1, ey, y1);
    }
    for (long x = x1, y = y1; x < keepX; ++x, ++y) Keep(x, y);
  }

 private:
  static std::size_t Index(long i) { return static_cast<std::size_t>(i); }
  void Keep(long x, long y) { out_.push_back({EditKind::kKeep, Index(x), Index(y)}); }

  // The middle snake of a[x0..x1) against b[y0..y1): its start (sx, sy)
  // and end (ex, ey). Both ranges are non-empty and differ at both ends.
  void MiddleSnake(long x0, long x1, long y0, long y1, long* sx, long* sy, long* ex, long* ey) {
    const long n = x1 - x0, m = y1 - y0;
    const long delta = n - m;
    const bool odd = (delta & 1) != 0;
    const long limit = (n + m + 1) / 2;
    const long offset = limit + 1;
    // forward_[k]: furthest x on diagonal k = x - y from the start;
    // backward_[k]: furthest distance back from the end on diagonal
    // k = (n - x) - (m - y), both relative to (x0, y0).
    auto fwd = [&](long k) -> long& { return forward_[Index(k + offset)]; };
    auto bwd = [&](long k) -> long& { return backward_[Index(k + offset)]; };
    fwd(1) = 0;
    bwd(1) = 0;
    for (long d = 0; d <= limit; ++d) {
      for (long k = -d; k <= d; k += 2) {
        long x = (k == -d || (k != d && fwd(k - 1) < fwd(k + 1))) ? fwd(k + 1) : fwd(k - 1) + 1;
        long y = x - k;
        const long startX = x, startY = y;
        while (x < n && y < m && a_[x0 + x] == b_[y0 + y]) ++x, ++y;
        fwd(k) = x;
        const long back = delta - k;
        if (odd && back >= -(d - 1) && back <= d - 1 && x + bwd(back) >= n) {
          *sx = x0 + startX, *sy = y0 + startY, *ex = x0 + x, *ey = y0 + y;
          return;
        }
      }
      for (long k = -d; k <= d; k += 2) {
        long x = (k == -d || (k != d && bwd(k - 1) < bwd(k + 1))) ? bwd(k + 1) : bwd(k - 1) + 1;
        long y = x - k;
        const long startX = x, startY = y;
        while (x < n && y < m && a_[x1 - 1 - x] == b_[y1 - 1 - y]) ++x, ++y;
        bwd(k) = x;
        const long ahead = delta - k;
        if (!odd && ahead >= -d && ahead <= d && x + fwd(ahead) >= n) {
          *sx = x1 - x, *sy = y1 - y, *ex = x1 - startX, *ey = y1 - startY;
          return;
        }
      }
    }
    // Not reached: a path of at most n + m steps always exists.
    *sx = *ex = x0;
    *sy = *ey = y0;
  }

  const std::vector<int>& a_;
  const std::vector<int>& b_;
  std::vector<Edit>& out_;
  std::vector<long> forward_;
  std::vector<long> backward_;
};

}  // namespace

std::vector<Edit> DiffLines(const std::vector<std::string_view>& before,
                            const std::vector<std::string_view>& after) {
  std::unordered_map<std::string_view, int> numbers;
  auto number = [&numbers](const std::vector<std::string_view>& lines) {
    std::vector<int> out;
    out.reserve(lines.size());
    for (std::string_view line : lines) {
      out.push_back(numbers.emplace(line, static_cast<int>(numbers.size())).first->second);
    }
    return out;
  };
  const std::vector<int> a = number(before);
  const std::vector<int> b = number(after);
  std::vector<Edit> edits;
  edits.reserve(a.size() + b.size());
  Differ(a, b, &edits)
      .Run(0, static_cast<long>(a.size()), 0, static_cast<long>(b.size()));
  return edits;
}

std::vector<Edit> DeletionsFirst(std::vector<Edit> edits) {
  for (std::size_t i = 0; i < edits.size();) {
    if (edits[i].kind == EditKind::kKeep) {
      ++i;
      continue;
    }
    std::size_t end = i;
    std::size_t deleted = 0;
    for (; end < edits.size() && edits[end].kind != EditKind::kKeep; ++end) {
      deleted += edits[end].kind == EditKind::kDelete;
    }
    // The run covers before lines from b0 and after lines from a0, each
    // kind in order: deletions first, then insertions.
    const std::size_t b0 = edits[i].before, a0 = edits[i].after;
    std::size_t d = 0, n = 0;
    std::vector<Edit> run;
    for (std::size_t e = i; e < end; ++e) {
      if (edits[e].kind == EditKind::kDelete) run.push_back({EditKind::kDelete, b0 + d++, a0});
    }
    for (std::size_t e = i; e < end; ++e) {
      if (edits[e].kind == EditKind::kInsert) run.push_back({EditKind::kInsert, b0 + deleted, a0 + n++});
    }
    std::copy(run.begin(), run.end(), edits.begin() + static_cast<std::ptrdiff_t>(i));
    i = end;
  }
  return edits;
}

std::vector<Hunk> GroupHunks(const std::vector<Edit>& edits, std::size_t context) {
  std::vector<Hunk> hunks;
  std::size_t i = 0;
  while (i < edits.size()) {
    if (edits[i].kind == EditKind::kKeep) {
      ++i;
      continue;
    }
    // A change: back up over the context before it, then take changes
    // until a run of more than twice the context of kept lines.
    std::size_t first = i;
    for (std::size_t c = 0; c < context && first > 0 && edits[first - 1].kind == EditKind::kKeep; ++c) {
      --first;
    }
    std::size_t last = i;
    for (;;) {
      while (last < edits.size() && edits[last].kind != EditKind::kKeep) ++last;
      std::size_t kept = 0;
      while (last + kept < edits.size() && edits[last + kept].kind == EditKind::kKeep) ++kept;
      if (last + kept < edits.size() && kept <= 2 * context) {
        last += kept;
        continue;
      }
      last += std::min(kept, context);
      break;
    }
    Hunk hunk{first, last, 0, 0, 0, 0};
    const Edit& start = edits[first];
    hunk.beforeStart = start.before;
    hunk.afterStart = start.after;
    for (std::size_t e = first; e < last; ++e) {
      if (edits[e].kind != EditKind::kInsert) ++hunk.beforeCount;
      if (edits[e].kind != EditKind::kDelete) ++hunk.afterCount;
    }
    // 1-based; an empty range names the line before it.
    if (hunk.beforeCount > 0) ++hunk.beforeStart;
    if (hunk.afterCount > 0) ++hunk.afterStart;
    hunks.push_back(hunk);
    i = last;
  }
  return hunks;
}

LineCounts CountChanges(const std::vector<Edit>& edits) {
  LineCounts counts;
  for (const Edit& edit : edits) {
    if (edit.kind == EditKind::kInsert) ++counts.inserted;
    if (edit.kind == EditKind::kDelete) ++counts.deleted;
  }
  return counts;
}

}  // namespace merix::support
