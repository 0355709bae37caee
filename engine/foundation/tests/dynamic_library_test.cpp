// The dynamic-library layer refuses files the platform loader would map past
// their end (or that are no shared object of this machine at all), built here
// by damaging a copy of a real stand-in module.
#include "foundation/dynamic_library.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "kinetics_test_support.h"

namespace limnova {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

// Reads the whole fixture module into memory; every damaged file starts from this copy.
Bytes real_module() {
    std::ifstream in(testing::fixture_root("standard") / "lib" / "ZODI.dll", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Views the bytes as a 64-bit ELF header, so the vector must hold at least a full header.
Elf64_Ehdr& header(Bytes& b) { return *reinterpret_cast<Elf64_Ehdr*>(b.data()); }

// The first program header of type PT_LOAD.
Elf64_Phdr& first_load(Bytes& b) {
    // Program headers start at e_phoff and number e_phnum. It throws rather than returning a
    // reference when no loadable segment exists.
    auto* p = reinterpret_cast<Elf64_Phdr*>(b.data() + header(b).e_phoff);
    for (int i = 0; i < header(b).e_phnum; ++i)
        if (p[i].p_type == PT_LOAD) return p[i];
    throw std::runtime_error("no loadable segment");
}

// A named change made to a copy of the module's bytes.
struct Damage {
    const char* name;
    std::function<void(Bytes&)> apply;
};

class DynamicLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory name carries the process id, so test processes running at once get
        // separate directories; TearDown removes it with all its contents.
        dir_ = fs::temp_directory_path() / ("limnova_dynlib_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& name, const Bytes& bytes) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    fs::path dir_;
};

TEST_F(DynamicLibrary, TheIntactModuleLoads) {
    const fs::path path = write("ZODI.dll", real_module());
    EXPECT_TRUE(is_loadable_shared_object(path.string()));
    const LibraryHandle handle = load_library(path.string());
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(find_library_procedure(handle, "Title"), nullptr);
    // free_library reports success as 1.
    EXPECT_EQ(free_library(handle), 1);
}

TEST_F(DynamicLibrary, DamagedModulesAreRefusedBeforeTheLoaderSeesThem) {
    const Bytes intact = real_module();
    // The module must exceed 8192 bytes, so cutting it at 4096 really drops data.
    ASSERT_GT(intact.size(), 4096u * 2);
    // Each entry damages one thing: the size, the ELF identity, the machine or file type, or an
    // offset or count that points past the end or wraps around 64 bits.
    const std::vector<Damage> damages = {
        {"cut after 4 KB", [](Bytes& b) { b.resize(4096); }},
        {"cut inside the header", [](Bytes& b) { b.resize(40); }},
        {"empty", [](Bytes& b) { b.clear(); }},
        {"a text file", [](Bytes& b) { b.assign({'h', 'e', 'l', 'l', 'o', '\n'}); b.resize(4096, ' '); }},
        {"32-bit class", [](Bytes& b) { header(b).e_ident[EI_CLASS] = ELFCLASS32; }},
        {"other byte order", [](Bytes& b) { header(b).e_ident[EI_DATA] = ELFDATA2MSB; }},
        {"other machine", [](Bytes& b) { header(b).e_machine = EM_ARM; }},
        {"an executable", [](Bytes& b) { header(b).e_type = ET_EXEC; }},
        {"program headers past the end", [](Bytes& b) { header(b).e_phoff = b.size() - 8; }},
        {"program header count past the end", [](Bytes& b) { header(b).e_phnum = 0xffff; }},
        {"odd program header size", [](Bytes& b) { header(b).e_phentsize = 8; }},
        {"section headers past the end", [](Bytes& b) { header(b).e_shoff = b.size(); }},
        {"section header offset wrapping", [](Bytes& b) { header(b).e_shoff = ~std::uint64_t{0} - 16; }},
        {"segment past the end", [](Bytes& b) { first_load(b).p_filesz = b.size() + 1; }},
        {"segment offset wrapping", [](Bytes& b) { first_load(b).p_offset = ~std::uint64_t{0} - 8; }},
    };
    for (const Damage& d : damages) {
        // Every damage starts from a fresh intact copy, so damages never add up.
        Bytes bytes = intact;
        d.apply(bytes);
        const fs::path path = write("damaged.dll", bytes);
        // Both the check and the load itself must refuse each file.
        EXPECT_FALSE(is_loadable_shared_object(path.string())) << d.name;
        EXPECT_EQ(load_library(path.string()), nullptr) << d.name;
    }
}

TEST_F(DynamicLibrary, OnlyRegularFilesAreOpened) {
    EXPECT_EQ(load_library((dir_ / "no such file").string()), nullptr);
    // A directory path is refused as well.
    EXPECT_EQ(load_library(dir_.string()), nullptr);
    const fs::path fifo = dir_ / "pipe.dll";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(load_library(fifo.string()), nullptr);  // returns at once: nothing waits for a writer
}

}  // namespace
}  // namespace limnova
