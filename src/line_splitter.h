// Cuts a child's output, which arrives in reads of any size, into lines.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A line may reach the reader in several reads ("Stream ty" and "pe: H.264"),
// so the unfinished tail of each read is kept and joined to the next one. LF
// and CR both end a line; empty lines are dropped. A line longer than
// kMaxLineLength keeps its first kMaxLineLength bytes and the rest up to its
// end is dropped, so a child that prints without line ends cannot make memory
// grow without bound. A zero byte ends the text of its line the same way.
class LineSplitter {
public:
    static constexpr std::size_t kMaxLineLength = 64 * 1024;

    // Adds one read; returns the lines it completed, in order.
    std::vector<std::string> feed(const char* data, std::size_t size) {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (c == '\n' || c == '\r') {
                takeLine(lines);
            } else if (!m_skipping) {
                if (c == '\0' || m_pending.size() == kMaxLineLength)
                    m_skipping = true;
                else
                    m_pending += c;
            }
        }
        return lines;
    }

    // The last line when the output ended without a line end; empties the
    // splitter for the next run.
    std::vector<std::string> finish() {
        std::vector<std::string> lines;
        takeLine(lines);
        return lines;
    }

    void reset() {
        m_pending.clear();
        m_skipping = false;
    }

private:
    void takeLine(std::vector<std::string>& lines) {
        if (!m_pending.empty())
            lines.push_back(std::move(m_pending));
        reset();
    }

    std::string m_pending;
    bool m_skipping = false; // the rest of the current line is dropped
};
