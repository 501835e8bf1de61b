/*
 * Measures how fast an XML document in memory is parsed and written, and how much heap its tree
 * takes. The heap is read before and after a first parse. Parsing and writing are then each
 * repeated for a period and reported in megabytes of text a second. The written text must also
 * survive being parsed and written once more before the writing rate is printed.
 */
#include <malloc.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <corvalux/core/file/memory_file.h>
#include <corvalux/core/xml/reader.h>
#include <corvalux/core/xml/tag.h>
#include <corvalux/core/xml/writer.h>

#include "command_line.h"
#include "meter.h"

namespace Bench {
namespace {

constexpr std::string_view kUsage = R"(usage: corvalux-bench-xml --period MS [--document FILE]

Measures reading a document from memory into a tree, which is then freed, and writing the tree to memory, and
reports the heap that the tree holds for each byte of the document.

  --period MS       how long each figure is measured
  --document FILE   takes the place of 8 MB of made-up elements, attributes and text
)";

std::string MakeDocument() {
    constexpr std::size_t kSize = 8'000'000;
    constexpr std::string_view kText = "nightly copy of the second volume, to be kept for thirty days and then removed";
    std::string text = "<tasks>";
    // Task 0 is waiting and has the whole comment with escaped characters after it. Task 1 is
    // done, and its comment starts at the second letter, without them. The size is checked before
    // each task, so the text exceeds kSize by less than one task and the closing tag.
    for (std::size_t i = 0; text.size() < kSize; ++i) {
        const std::string number = std::to_string(i);
        text += R"(<task id=")" + number + R"(" state=")" + (i % 3 == 0 ? "waiting" : "done") + R"(">)";
        text += "<owner>user" + number + R"(</owner><limit unit="MiB" value=")" + std::to_string(i % 4096) + R"("/>)";
        text += "<comment>" + std::string(kText.substr(i % kText.size())) + (i % 10 == 0 ? " &amp; &lt;more&gt;" : "");
        text += "</comment></task>";
    }
    return text + "</tasks>";
}

std::string ReadDocument(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    Require(file.is_open(), path + " cannot be read.");
    return {std::istreambuf_iterator<char>(file), {}};
}

std::unique_ptr<Common::MemoryFile> FileOf(const std::string& text) {
    std::unique_ptr<Common::MemoryFile> file = Common::MemoryFile::Create();
    file->Write(text.data(), text.size());
    return file;
}

std::unique_ptr<xml_tag> Parse(Common::MemoryFile& file) {
    // The same file is parsed again and again, so each parse has to begin with a reset.
    file.Reset();
    std::unique_ptr<xml_tag> root = xml_load_document(&file);
    Require(root != nullptr, "the document does not parse.");
    return root;
}

/// Keeps its memory from one document to the next.
class Output final : public o_file {
public:
    // The result is valid until the next call, which overwrites it. Clearing the string keeps its
    // capacity, so repeated writing of one tree does not measure the growth of the buffer.
    const std::string& Of(const xml_tag& root) {
        text_.clear();
        xml_save_document(&root, this, kXmlNoDeclaration);
        return text_;
    }

private:
    void Write(const void* buffer, std::size_t count, std::size_t* done) override {
        text_.append(static_cast<const char*>(buffer), count);
        *done = count;
    }

    std::string text_;
};

/// Bytes that malloc has handed out and not had back, mapped blocks included.
std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    // The first field leaves out the blocks that malloc maps one by one, and the second counts
    // just those.
    return info.uordblks + info.hblkhd;
}

void ReportRate(std::string_view workload, const Meter& meter, const std::string& text) {
    // Documents a second times bytes in each: 25 a second of 8,000,000 bytes make 200 MB/s.
    Report("corvalux", workload, meter.PerSecond() * static_cast<double>(text.size()) / kBytesPerMegabyte, "MB/s");
}

void Run(const Example::CommandLine& line) {
    const Period period = Period::Of(Example::ParseNumber(line.Get("--period"), kMaxPeriodMs));
    const std::string text = line.Has("--document") ? ReadDocument(line.Get("--document")) : MakeDocument();
    const std::unique_ptr<Common::MemoryFile> file = FileOf(text);
    {
        // Before any other workload, so that no free memory lies ready in malloc's bins.
        const std::size_t before = HeapInUse();
        // Still alive at the second reading, so the difference is what the tree holds. The block's
        // end frees it before parsing is timed.
        const std::unique_ptr<xml_tag> root = Parse(*file);
        const double held = static_cast<double>(HeapInUse() - before);
        Report("corvalux", "xml-memory", held / static_cast<double>(text.size()), "x text");
    }
    // The lambda drops the tree at once, so the time of each operation includes freeing it.
    ReportRate("xml-parse", Repeat(period, [&] { Parse(*file); }), text);

    const std::unique_ptr<xml_tag> root = Parse(*file);
    Output output;
    const Meter writes = Repeat(period, [&] { output.Of(*root); });
    // A given document may have comments or white space that the tree does not keep, so what was written counts.
    const std::string written = output.Of(*root);
    // `written` is a copy, because this call of Of overwrites the string that the last one
    // returned.
    Require(output.Of(*Parse(*FileOf(written))) == written, "the written document does not read back.");
    ReportRate("xml-write", writes, written);
}

}  // namespace
}  // namespace Bench

int main(int argc, char** argv) {
    return Example::RunProgram(argc, argv, Bench::kUsage, {"--period", "--document"}, Bench::Run);
}
