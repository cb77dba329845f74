// PE/COFF (PE32) and TE image records for 32-bit x86, as the public PE/COFF and TE descriptions lay them
// out. Only what the build writes and the loaders read: headers, section table, base relocations.
#pragma once

#include <stddef.h>

#include "ZarnBase.h"

constexpr UINT16 EFI_IMAGE_DOS_SIGNATURE = 0x5A4D;        // "MZ"
constexpr UINT32 EFI_IMAGE_NT_SIGNATURE = 0x00004550;     // "PE\0\0"
constexpr UINT16 EFI_TE_IMAGE_HEADER_SIGNATURE = 0x5A56;  // "VZ"
constexpr UINT16 EFI_IMAGE_MACHINE_IA32 = 0x014C;
constexpr UINT16 EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC = 0x010B;
constexpr UINT16 EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER = 11;

// File header characteristics.
constexpr UINT16 EFI_IMAGE_FILE_RELOCS_STRIPPED = 0x0001;
constexpr UINT16 EFI_IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002;
constexpr UINT16 EFI_IMAGE_FILE_LINE_NUMS_STRIPPED = 0x0004;
constexpr UINT16 EFI_IMAGE_FILE_LOCAL_SYMS_STRIPPED = 0x0008;
constexpr UINT16 EFI_IMAGE_FILE_32BIT_MACHINE = 0x0100;
constexpr UINT16 EFI_IMAGE_FILE_DEBUG_STRIPPED = 0x0200;

// Section characteristics.
constexpr UINT32 EFI_IMAGE_SCN_CNT_CODE = 0x00000020;
constexpr UINT32 EFI_IMAGE_SCN_CNT_INITIALIZED_DATA = 0x00000040;
constexpr UINT32 EFI_IMAGE_SCN_MEM_DISCARDABLE = 0x02000000;
constexpr UINT32 EFI_IMAGE_SCN_MEM_EXECUTE = 0x20000000;
constexpr UINT32 EFI_IMAGE_SCN_MEM_READ = 0x40000000;
constexpr UINT32 EFI_IMAGE_SCN_MEM_WRITE = 0x80000000;

// Data directory slots.
constexpr UINT32 EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC = 5;
constexpr UINT32 EFI_IMAGE_DIRECTORY_ENTRY_DEBUG = 6;
constexpr UINT32 EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES = 16;

// Base relocation entry types (top 4 bits of each 16-bit entry).
constexpr UINT16 EFI_IMAGE_REL_BASED_ABSOLUTE = 0;  // padding, no fixup
constexpr UINT16 EFI_IMAGE_REL_BASED_HIGHLOW = 3;   // add the delta to the 32-bit word

struct EFI_IMAGE_DOS_HEADER {
  UINT16 e_magic;
  UINT16 e_cblp;
  UINT16 e_cp;
  UINT16 e_crlc;
  UINT16 e_cparhdr;
  UINT16 e_minalloc;
  UINT16 e_maxalloc;
  UINT16 e_ss;
  UINT16 e_sp;
  UINT16 e_csum;
  UINT16 e_ip;
  UINT16 e_cs;
  UINT16 e_lfarlc;
  UINT16 e_ovno;
  UINT16 e_res[4];
  UINT16 e_oemid;
  UINT16 e_oeminfo;
  UINT16 e_res2[10];
  UINT32 e_lfanew;  // file offset of the PE signature
};
static_assert(sizeof(EFI_IMAGE_DOS_HEADER) == 64 && offsetof(EFI_IMAGE_DOS_HEADER, e_lfanew) == 0x3C, "DOS header");

struct EFI_IMAGE_FILE_HEADER {
  UINT16 Machine;
  UINT16 NumberOfSections;
  UINT32 TimeDateStamp;
  UINT32 PointerToSymbolTable;
  UINT32 NumberOfSymbols;
  UINT16 SizeOfOptionalHeader;
  UINT16 Characteristics;
};
static_assert(sizeof(EFI_IMAGE_FILE_HEADER) == 20 && offsetof(EFI_IMAGE_FILE_HEADER, SizeOfOptionalHeader) == 16,
              "COFF file header");

struct EFI_IMAGE_DATA_DIRECTORY {
  UINT32 VirtualAddress;
  UINT32 Size;
};
static_assert(sizeof(EFI_IMAGE_DATA_DIRECTORY) == 8, "data directory");

struct EFI_IMAGE_OPTIONAL_HEADER32 {
  UINT16 Magic;
  UINT8 MajorLinkerVersion;
  UINT8 MinorLinkerVersion;
  UINT32 SizeOfCode;
  UINT32 SizeOfInitializedData;
  UINT32 SizeOfUninitializedData;
  UINT32 AddressOfEntryPoint;
  UINT32 BaseOfCode;
  UINT32 BaseOfData;
  UINT32 ImageBase;
  UINT32 SectionAlignment;
  UINT32 FileAlignment;
  UINT16 MajorOperatingSystemVersion;
  UINT16 MinorOperatingSystemVersion;
  UINT16 MajorImageVersion;
  UINT16 MinorImageVersion;
  UINT16 MajorSubsystemVersion;
  UINT16 MinorSubsystemVersion;
  UINT32 Win32VersionValue;
  UINT32 SizeOfImage;
  UINT32 SizeOfHeaders;
  UINT32 CheckSum;
  UINT16 Subsystem;
  UINT16 DllCharacteristics;
  UINT32 SizeOfStackReserve;
  UINT32 SizeOfStackCommit;
  UINT32 SizeOfHeapReserve;
  UINT32 SizeOfHeapCommit;
  UINT32 LoaderFlags;
  UINT32 NumberOfRvaAndSizes;
  EFI_IMAGE_DATA_DIRECTORY DataDirectory[EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES];
};
static_assert(sizeof(EFI_IMAGE_OPTIONAL_HEADER32) == 224 && offsetof(EFI_IMAGE_OPTIONAL_HEADER32, ImageBase) == 28 &&
                  offsetof(EFI_IMAGE_OPTIONAL_HEADER32, SizeOfImage) == 56 &&
                  offsetof(EFI_IMAGE_OPTIONAL_HEADER32, Subsystem) == 68 &&
                  offsetof(EFI_IMAGE_OPTIONAL_HEADER32, DataDirectory) == 96,
              "PE32 optional header");

struct EFI_IMAGE_NT_HEADERS32 {
  UINT32 Signature;
  EFI_IMAGE_FILE_HEADER FileHeader;
  EFI_IMAGE_OPTIONAL_HEADER32 OptionalHeader;
};
static_assert(sizeof(EFI_IMAGE_NT_HEADERS32) == 248 && offsetof(EFI_IMAGE_NT_HEADERS32, OptionalHeader) == 24,
              "PE32 headers");

constexpr UINT32 EFI_IMAGE_SIZEOF_SHORT_NAME = 8;
struct EFI_IMAGE_SECTION_HEADER {
  UINT8 Name[EFI_IMAGE_SIZEOF_SHORT_NAME];
  UINT32 VirtualSize;
  UINT32 VirtualAddress;
  UINT32 SizeOfRawData;
  UINT32 PointerToRawData;
  UINT32 PointerToRelocations;
  UINT32 PointerToLinenumbers;
  UINT16 NumberOfRelocations;
  UINT16 NumberOfLinenumbers;
  UINT32 Characteristics;
};
static_assert(sizeof(EFI_IMAGE_SECTION_HEADER) == 40 && offsetof(EFI_IMAGE_SECTION_HEADER, PointerToRawData) == 20 &&
                  offsetof(EFI_IMAGE_SECTION_HEADER, Characteristics) == 36,
              "section header");

// One block of base relocations: the page's RVA, the block's size in bytes (header included), then
// 16-bit entries of type << 12 | offset in the page.
struct EFI_IMAGE_BASE_RELOCATION {
  UINT32 VirtualAddress;
  UINT32 SizeOfBlock;
};
static_assert(sizeof(EFI_IMAGE_BASE_RELOCATION) == 8, "base relocation block header");

// The terse header that replaces the DOS and PE headers. StrippedSize is the number of bytes of the PE
// file it replaces; the section table follows it, and file offsets in the section table are those of
// the PE file, so a TE file offset is a PE offset - StrippedSize + sizeof(EFI_TE_IMAGE_HEADER). ImageBase
// is the PE image base: the image runs with the TE header at ImageBase + StrippedSize - 40.
struct EFI_TE_IMAGE_HEADER {
  UINT16 Signature;
  UINT16 Machine;
  UINT8 NumberOfSections;
  UINT8 Subsystem;
  UINT16 StrippedSize;
  UINT32 AddressOfEntryPoint;
  UINT32 BaseOfCode;
  UINT64 ImageBase;
  EFI_IMAGE_DATA_DIRECTORY DataDirectory[2];  // base relocations, debug
};
static_assert(sizeof(EFI_TE_IMAGE_HEADER) == 40 && offsetof(EFI_TE_IMAGE_HEADER, ImageBase) == 16 &&
                  offsetof(EFI_TE_IMAGE_HEADER, DataDirectory) == 24,
              "TE header");
constexpr UINT32 EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC = 0;
constexpr UINT32 EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG = 1;
