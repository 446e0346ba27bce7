// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vcd_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace clinora {

namespace {

// The buffered changes are written out once they reach this size.
constexpr std::size_t kBufferBytes = 1 << 20;
// Blank lines of this width fill the header's comment up to its size.
constexpr std::size_t kPaddingLine = 79;

std::string systemReason()
{
    return std::strerror(errno != 0 ? errno : EIO);
}

} // namespace

std::string VcdWriter::identifier(int wire)
{
    // Printable characters from '!' on: enough for every wire the program traces.
    return std::string(1, static_cast<char>('!' + wire));
}

std::string VcdWriter::header() const
{
    std::string top = "$comment\n";
    for (const std::string& line : comment_)
        top += "  " + line + "\n";
    std::string rest = "$end\n$timescale 1 ns $end\n$scope module spi $end\n";
    for (std::size_t i = 0; i < wires_.size(); ++i)
        rest += "$var wire 1 " + identifier(static_cast<int>(i)) + " " + wires_[i].name + " $end\n";
    rest += "$upscope $end\n$enddefinitions $end\n#0\n";
    for (std::size_t i = 0; i < wires_.size(); ++i)
        rest += std::string(wires_[i].stamped0 ? "1" : "0") + identifier(static_cast<int>(i)) + "\n";
    if (top.size() + rest.size() > kHeaderBytes)
        return {};
    std::size_t room = kHeaderBytes - top.size() - rest.size();
    while (room > 0) {
        const std::size_t blanks = std::min(room - 1, kPaddingLine);
        top += std::string(blanks, ' ') + "\n";
        room -= blanks + 1;
    }
    return top + rest;
}

bool VcdWriter::open(const std::string& path, const std::vector<std::string>& comment, std::uint64_t limitBytes,
                     std::string& reason)
{
    close();
    comment_ = comment;
    wires_.clear();
    changed_.clear();
    buffer_.clear();
    written_ = 0;
    limit_ = limitBytes;
    last_ = 0;
    full_ = false;
    error_.clear();
    errno = 0;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        reason = systemReason();
        return false;
    }
    std::setvbuf(file_, nullptr, _IONBF, 0); // the buffer is ours
    if (header().empty() || !writeHeader(reason)) {
        if (reason.empty())
            reason = "the header's comment is too long";
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}

bool VcdWriter::writeHeader(std::string& reason)
{
    const std::string text = header();
    errno = 0;
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(text.data(), 1, text.size(), file_) != text.size() ||
        std::fseek(file_, 0, SEEK_END) != 0) {
        reason = systemReason();
        return false;
    }
    headerDirty_ = false;
    return true;
}

int VcdWriter::addWire(const std::string& name, bool level)
{
    wires_.push_back({name, level, level, level});
    headerDirty_ = true;
    return static_cast<int>(wires_.size()) - 1;
}

bool VcdWriter::addComment(const std::string& line)
{
    comment_.push_back(line);
    if (header().empty()) {
        comment_.pop_back();
        return false;
    }
    headerDirty_ = true;
    return true;
}

void VcdWriter::set(int wire, bool level)
{
    Wire& w = wires_[static_cast<std::size_t>(wire)];
    if (w.level == level)
        return;
    w.level = level;
    if (std::find(changed_.begin(), changed_.end(), wire) == changed_.end())
        changed_.push_back(wire);
}

std::int64_t VcdWriter::stamp(std::int64_t ns)
{
    if (file_ == nullptr || full_ || !error_.empty())
        return -1;
    std::string lines;
    for (int wire : changed_) {
        const Wire& w = wires_[static_cast<std::size_t>(wire)];
        if (w.level != w.stamped)
            lines += (w.level ? '1' : '0') + identifier(wire) + "\n";
    }
    if (lines.empty()) {
        changed_.clear();
        return 0;
    }
    const std::int64_t at = std::max(ns, last_ + 1);
    const std::string text = "#" + std::to_string(at) + "\n" + lines;
    if (size() + text.size() > limit_) {
        full_ = true; // the changes stay unwritten, and so do all after them
        return -1;
    }
    for (int wire : changed_)
        wires_[static_cast<std::size_t>(wire)].stamped = wires_[static_cast<std::size_t>(wire)].level;
    changed_.clear();
    buffer_ += text;
    last_ = at;
    if (buffer_.size() >= kBufferBytes && !flush(error_))
        return -1;
    return at;
}

bool VcdWriter::flush(std::string& reason)
{
    if (file_ == nullptr)
        return true;
    if (!error_.empty()) {
        reason = error_;
        return false;
    }
    errno = 0;
    // The header first: it declares every wire the changes name.
    if (headerDirty_ && !writeHeader(reason)) {
        error_ = reason;
        return false;
    }
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
        reason = error_ = systemReason();
        return false;
    }
    written_ += buffer_.size();
    buffer_.clear();
    return true;
}

bool VcdWriter::close(std::string& reason)
{
    if (file_ == nullptr)
        return true;
    bool ok = flush(reason);
    errno = 0;
    if (std::fclose(file_) != 0 && ok) {
        reason = systemReason();
        ok = false;
    }
    file_ = nullptr;
    return ok;
}

} // namespace clinora
