// TerminalScreen: a small terminal for tests that read a program's output
// back as a user would see it. It knows what dbupdate sends to a terminal
// (text, CR, LF, cursor up, erase line, erase below, automatic wrap off and
// on) and anything else is
// noted as unknown. The screen keeps every row (no scrolling off), lines that
// reach the last column wait to wrap as a real terminal's do, and a resize
// rewraps the rows the way tmux and most terminals do.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class TerminalScreen {
 public:
  explicit TerminalScreen(int width) : width_(width) { rows_.emplace_back(); }

  void feed(std::string_view bytes) {
    for (char c : bytes) put(c);
  }

  // The terminal gets `width` columns; its rows are rewrapped.
  void resize(int width) {
    // Logical lines and where the cursor is in its line.
    std::vector<std::vector<std::string>> lines;
    std::size_t cursorLine = 0, cursorOffset = 0;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      if (r == 0 || !rows_[r - 1].wrapped) lines.emplace_back();
      if (r == static_cast<std::size_t>(row_)) {
        cursorLine = lines.size() - 1;
        cursorOffset = lines.back().size() + static_cast<std::size_t>(col_);
      }
      lines.back().insert(lines.back().end(), rows_[r].cells.begin(), rows_[r].cells.end());
    }
    width_ = width;
    rows_.clear();
    for (std::size_t l = 0; l < lines.size(); ++l) {
      auto& cells = lines[l];
      while (!cells.empty() && cells.back() == " ") cells.pop_back();
      const std::size_t first = rows_.size();
      const std::size_t w = static_cast<std::size_t>(width);
      std::size_t at = 0;
      do {
        Row row;
        row.cells.assign(cells.begin() + static_cast<std::ptrdiff_t>(at),
                         cells.begin() + static_cast<std::ptrdiff_t>(std::min(cells.size(), at + w)));
        at += w;
        row.wrapped = at < cells.size();
        rows_.push_back(std::move(row));
      } while (at < cells.size());
      if (l == cursorLine) {
        std::size_t r = cursorOffset / w, c = cursorOffset % w;
        // The end of a full row: the cursor waits there to wrap.
        if (c == 0 && r > 0 && cursorOffset >= cells.size()) --r, c = w;
        while (first + r >= rows_.size()) rows_.emplace_back();
        row_ = static_cast<int>(first + r);
        col_ = static_cast<int>(c);
      }
    }
  }

  // Every row, trailing spaces removed.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const auto& row : rows_) {
      std::string text;
      for (const auto& cell : row.cells) text += cell;
      while (!text.empty() && text.back() == ' ') text.pop_back();
      out.push_back(text);
    }
    return out;
  }
  std::string text() const {
    std::string all;
    for (const auto& row : rows()) all += row + "\n";
    return all;
  }
  int cursorRow() const { return row_; }
  int width() const { return width_; }
  // Control bytes and sequences the screen does not know, in order.
  const std::string& unknown() const { return unknown_; }

 private:
  struct Row {
    std::vector<std::string> cells;
    bool wrapped = false;  // the line goes on in the next row
  };

  void put(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (state_ == State::Escape) {
      if (c == '[') {
        state_ = State::Csi;
        params_.clear();
      } else {
        unknown_ += std::string("ESC ") + c + " ";
        state_ = State::Text;
      }
      return;
    }
    if (state_ == State::Csi) {
      if ((c >= '0' && c <= '9') || c == ';' || c == '?') {
        params_ += c;
        return;
      }
      state_ = State::Text;
      csi(c);
      return;
    }
    if (c == '\x1b') {
      state_ = State::Escape;
    } else if (c == '\r') {
      col_ = 0;
    } else if (c == '\n') {
      // As a terminal shows a program's LF (the line discipline adds the CR).
      ++row_;
      col_ = 0;
      ensureRow();
    } else if (u < 0x20 || u == 0x7F) {
      unknown_ += "^" + std::to_string(u) + " ";
    } else if ((u & 0xC0) == 0x80) {
      // A UTF-8 continuation byte belongs to the cell written last.
      if (lastCell_) *lastCell_ += c;
    } else {
      if (col_ >= width_ && !autowrap_) {
        // Without automatic wrap the last column is written over.
        col_ = width_ - 1;
      } else if (col_ >= width_) {
        rows_[static_cast<std::size_t>(row_)].wrapped = true;
        ++row_;
        col_ = 0;
        ensureRow();
      }
      auto& cells = rows_[static_cast<std::size_t>(row_)].cells;
      if (cells.size() <= static_cast<std::size_t>(col_)) cells.resize(static_cast<std::size_t>(col_) + 1, " ");
      cells[static_cast<std::size_t>(col_)] = std::string(1, c);
      lastCell_ = &cells[static_cast<std::size_t>(col_)];
      ++col_;
    }
  }

  void csi(char final) {
    lastCell_ = nullptr;
    if (params_ == "?7" && (final == 'l' || final == 'h')) {
      autowrap_ = final == 'h';
      return;
    }
    if (params_.starts_with('?')) {
      unknown_ += "CSI " + params_ + final + " ";
      return;
    }
    const int n = params_.empty() ? 1 : std::stoi(params_);
    switch (final) {
      case 'A':
        row_ = std::max(0, row_ - n);
        col_ = std::min(col_, width_ - 1);
        break;
      case 'K': eraseLine(); break;
      case 'J':
        eraseLine();
        rows_.resize(static_cast<std::size_t>(row_) + 1);
        break;
      default: unknown_ += "CSI " + params_ + final + " ";
    }
  }

  void eraseLine() {
    auto& row = rows_[static_cast<std::size_t>(row_)];
    if (row.cells.size() > static_cast<std::size_t>(col_)) row.cells.resize(static_cast<std::size_t>(col_));
    row.wrapped = false;
  }

  void ensureRow() {
    while (rows_.size() <= static_cast<std::size_t>(row_)) rows_.emplace_back();
  }

  enum class State { Text, Escape, Csi };
  int width_;
  std::vector<Row> rows_;
  int row_ = 0, col_ = 0;
  bool autowrap_ = true;
  State state_ = State::Text;
  std::string params_;
  std::string unknown_;
  std::string* lastCell_ = nullptr;
};

// `output` cut before every redraw ("\r" ESC "["), so that each piece ends
// with a complete frame.
inline std::vector<std::string_view> framesOf(std::string_view output) {
  std::vector<std::string_view> frames;
  std::size_t from = 0;
  for (std::size_t at; (at = output.find("\r\x1b[", from + 1)) != std::string_view::npos; from = at)
    frames.push_back(output.substr(from, at - from));
  frames.push_back(output.substr(from));
  return frames;
}

}  // namespace testsupport
