#include <ovsim/MeridanStateFile.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace ovsim {

namespace {

constexpr const char* kMagic = "ov-meridan-state 1";
constexpr const char* kStartAfresh = "; delete it to start the device afresh";

std::string toHex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (const auto b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s.empty() ? "-" : s;
}

bool fromHex(const std::string& text, std::vector<std::uint8_t>& out) {
    out.clear();
    if (text == "-") {
        return true;
    }
    if (text.size() % 2 != 0) {
        return false;
    }
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]);
        const int lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return true;
}

} // namespace

bool writeMeridanState(const std::filesystem::path& path, const std::string& serial, const MeridanSnapshot& s,
                       std::string& error) {
    std::filesystem::path temp = path;
    temp += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::trunc);
        out << kMagic << '\n'
            << "serial " << serial << '\n'
            << "mode " << (s.mode == MeridanMode::Dfu ? "dfu" : "runtime") << '\n'
            << "state " << static_cast<int>(s.state) << '\n'
            << "status " << static_cast<int>(s.status) << '\n'
            << "version " << s.installedVersion << '\n'
            << "valid " << (s.firmwareValid ? 1 : 0) << '\n'
            << "next-block " << s.nextBlock << '\n'
            << "installed " << toHex(s.installedImage) << '\n'
            << "received " << toHex(s.received) << '\n';
        out.flush();
        if (!out) {
            error = "cannot write " + temp.string();
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        error = "cannot replace " + path.string() + ": " + ec.message();
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

std::optional<MeridanSnapshot> readMeridanState(const std::filesystem::path& path, std::string& error) {
    error.clear();
    std::ifstream in(path);
    if (!in) {
        return std::nullopt;
    }
    std::string line;
    if (!std::getline(in, line) || line != kMagic) {
        error = path.string() + ":1: not a simulated Meridan's state file (its first line would be \"" +
                kMagic + "\")" + kStartAfresh;
        return std::nullopt;
    }
    MeridanSnapshot s;
    int lineNo = 1;
    while (std::getline(in, line)) {
        ++lineNo;
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string{} : line.substr(space + 1);
        const auto number = [&](unsigned long max, unsigned long& out) {
            char* end = nullptr;
            out = std::strtoul(value.c_str(), &end, 10);
            return !value.empty() && end != nullptr && *end == '\0' && out <= max;
        };
        unsigned long n = 0;
        bool ok = true;
        if (key == "serial") {
            // informational: the device's own settings name it
        } else if (key == "mode") {
            ok = value == "dfu" || value == "runtime";
            s.mode = value == "dfu" ? MeridanMode::Dfu : MeridanMode::RunTime;
        } else if (key == "state") {
            ok = number(10, n);
            s.state = static_cast<DfuState>(n);
        } else if (key == "status") {
            ok = number(15, n);
            s.status = static_cast<DfuStatus>(n);
        } else if (key == "version") {
            ok = number(0xffff, n);
            s.installedVersion = static_cast<std::uint16_t>(n);
        } else if (key == "valid") {
            ok = number(1, n);
            s.firmwareValid = n == 1;
        } else if (key == "next-block") {
            ok = number(0xffff, n);
            s.nextBlock = static_cast<std::uint16_t>(n);
        } else if (key == "installed") {
            ok = fromHex(value, s.installedImage);
        } else if (key == "received") {
            ok = fromHex(value, s.received);
        } else {
            ok = false;
        }
        if (!ok) {
            error = path.string() + ":" + std::to_string(lineNo) + ": bad line \"" + line.substr(0, 40) +
                    "\" (the device writes \"KEY VALUE\" lines: serial, mode, state, status, version, valid, "
                    "next-block, installed, received)" +
                    kStartAfresh;
            return std::nullopt;
        }
    }
    return s;
}

} // namespace ovsim
