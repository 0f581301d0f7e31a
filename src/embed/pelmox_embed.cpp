// Build-time tool: compiles a folder (or chosen files of it) into a C++ source file that
// defines one function returning the files as an embedded set, each Brotli-compressed.
//
//   pelmox-embed <output.cpp> <function name> <root folder> [file relative to root...]
//
// Without files, every regular file under the root is taken. HTML pages must not hold an
// inline script: the page's policy admits none, so the build stops on one instead of
// shipping a page that would break.
#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// `key` is both the name stored in the generated table and the sort key; `location` is only where
// the bytes are read.
struct SourceFile {
    std::string key;  // "/" + path relative to the root, with forward slashes
    fs::path location;
};

// Binary mode, so the compressor sees the bytes exactly as stored.
std::string read_file(const fs::path& location) {
    std::ifstream in(location, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + location.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keys use forward slashes below the root: root/css/a.css becomes "/css/a.css". Chosen names are
// normalized first, so "a/../../x" becomes "../x" and is refused; they are not checked for
// existence here, which read_file does later, and a name given twice stays twice. Sorting by key
// makes the output independent of directory order.
std::vector<SourceFile> collect(const fs::path& root, const std::vector<std::string>& chosen) {
    std::vector<SourceFile> files;
    if (chosen.empty()) {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) {
                files.push_back({"/" + entry.path().lexically_relative(root).generic_string(), entry.path()});
            }
        }
    } else {
        for (const std::string& name : chosen) {
            const fs::path relative = fs::path(name).lexically_normal();
            if (relative.is_absolute() || relative.empty() || *relative.begin() == "..") {
                throw std::runtime_error("not inside the root: " + name);
            }
            files.push_back({"/" + relative.generic_string(), root / relative});
        }
    }
    if (files.empty()) {
        throw std::runtime_error("no files under " + root.string());
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return files;
}

// Case-insensitive, so "/INDEX.HTM" counts as a page.
bool is_html(const std::string& key) {
    std::string lower = key;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.ends_with(".html") || lower.ends_with(".htm");
}

// True when a <script> element without a src attribute has content.
bool has_inline_script(const std::string& html) {
    // The lazy `*?` stops at the first closing tag so each element is judged alone. `<script
    // src="a.js"></script>` and `<script> </script>` pass; `<script>run()</script>` is an inline
    // script.
    static const std::regex element(R"(<script\b([^>]*)>([\s\S]*?)</script\s*>)", std::regex::icase);
    static const std::regex source(R"(\bsrc\s*=)", std::regex::icase);
    static const std::regex blank(R"(^\s*$)");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), element); it != std::sregex_iterator(); ++it) {
        const std::string attributes = (*it)[1].str();
        const std::string content = (*it)[2].str();
        if (!std::regex_search(attributes, source) && !std::regex_match(content, blank)) {
            return true;
        }
    }
    return false;
}

std::string compress(const std::string& bytes) {
    // The buffer holds the encoder's worst case plus slack; `size` goes in as that capacity and
    // comes back as the bytes actually written, to which the buffer is then cut.
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        throw std::runtime_error("Brotli compression failed");
    }
    out.resize(size);
    return out;
}

// Only a quote and a backslash are escaped; every other character is copied unchanged into the
// generated literal.
std::string c_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// File n becomes array file_n of compressed bytes, 24 per line, and table entry n holds its key,
// that array and its uncompressed length from `sizes`, in the sorted order of `files`.
void write_source(std::ostream& out, const std::string& function, const std::vector<SourceFile>& files) {
    out << "// Generated at build time by pelmox-embed; not to be edited.\n"
        << "#include \"embedded_files.hpp\"\n\n"
        << "namespace pelmox::host::embedded {\n\nnamespace {\n\n";
    std::vector<std::size_t> sizes;
    for (std::size_t index = 0; index < files.size(); ++index) {
        const std::string bytes = read_file(files[index].location);
        // The check runs on the uncompressed bytes; earlier files may already be written, but only
        // to the partial file.
        if (is_html(files[index].key) && has_inline_script(bytes)) {
            throw std::runtime_error(files[index].key + " holds an inline script, which the page's policy blocks");
        }
        sizes.push_back(bytes.size());
        const std::string packed = compress(bytes);
        out << "constexpr unsigned char file_" << index << "[] = {";
        for (std::size_t at = 0; at < packed.size(); ++at) {
            out << (at % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(static_cast<unsigned char>(packed[at]))
                << ',';
        }
        out << "\n};\n\n";
    }
    out << "constexpr EmbeddedFile files[] = {\n";
    for (std::size_t index = 0; index < files.size(); ++index) {
        out << "    {" << c_string(files[index].key) << ", file_" << index << ", " << sizes[index] << "},\n";
    }
    out << "};\n\n}  // namespace\n\n"
        << "std::span<const EmbeddedFile> " << function << "() {\n"
        << "    return files;\n"
        << "}\n\n}  // namespace pelmox::host::embedded\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: pelmox-embed <output.cpp> <function name> <root folder> [file...]\n";
        return 2;
    }
    const fs::path output = argv[1];
    const std::string function = argv[2];
    const fs::path root = argv[3];
    // The names after the root folder; empty when argc is 4, which selects every file.
    const std::vector<std::string> chosen(argv + 4, argv + argc);
    try {
        if (!fs::is_directory(root)) {
            throw std::runtime_error("no such folder: " + root.string());
        }
        // Written beside the output and renamed at the end, so the output path holds either a
        // complete source or what it held before.
        const fs::path partial = output.string() + ".partial";
        {
            // The inner block closes the stream before the rename.
            std::ofstream out(partial, std::ios::binary);
            write_source(out, function, collect(root, chosen));
            if (!out.flush()) {
                throw std::runtime_error("cannot write " + partial.string());
            }
        }
        fs::rename(partial, output);
    } catch (const std::exception& error) {
        std::cerr << "pelmox-embed: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
