// Lines of a file read through its descriptor, each refused once it would pass
// a longest length: nothing past the refused line is read, so an endless or
// hostile file costs no more than one line's memory.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace ovsim::detail {

class LineReader {
public:
    enum class Result { Line, End, TooLong, CutShort, ReadError };

    // `fd` stays the caller's.
    LineReader(int fd, std::size_t longestLine) : fd_(fd), longestLine_(longestLine) {}

    // The next line without its '\n'. CutShort: the file ends in a line that
    // has no '\n'. ReadError: errorNumber() tells why.
    Result next(std::string& line);
    int errorNumber() const { return errorNumber_; }

private:
    int fd_;
    std::size_t longestLine_;
    int errorNumber_ = 0;
    std::array<char, 64 * 1024> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

} // namespace ovsim::detail
