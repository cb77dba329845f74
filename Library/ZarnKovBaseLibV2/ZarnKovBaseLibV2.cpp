// Flash directory lookup. Flash tables are untrusted input: every read maps exactly the bytes it needs
// through the platform seam, and a stored EntryCount is honoured only while the entries it covers stay
// below 4 GiB, so neither the checksum nor a search can run off the end of the flash window.
#include "Library/ZarnKovBaseLibV2.h"

#include "Kov/FlashDirectory.h"
#include "Library/BaseLib.h"
#include "Library/DebugLib.h"
#include "Platform/Seam.h"

namespace {

// A directory's header and entries must end at or below this address; BoundedDirectoryLength
// compares against it in 64 bits so the sum itself cannot wrap.
constexpr UINT64 AddressSpaceEnd = 0x100000000ull;
constexpr UINT32 KovDirEntrySize = sizeof(KovDirectoryEntry);
constexpr UINT32 BiosDirEntrySize = sizeof(BiosDirectoryEntry);
constexpr UINT32 ChecksumBlockWords = 359;  // the most words whose sums cannot overflow 32 bits
// As an Instance argument it makes SearchBiosDir skip the instance check. A stored instance is
// only 4 bits wide, so it can never match this value by accident.
constexpr UINT8 AnyInstance = 0xFF;


inline const UINT8 *MapPhysical(UINT64 Address, UINT64 Length) {
  return static_cast<const UINT8 *>(PlatformPhysicalToPointer(Address, Length));
}

// OR rather than add, so a pointer that already carries the base bits comes back unchanged.
inline UINT32 FlashPointerToAddress(UINT32 Pointer) { return Pointer | FLASH_POINTER_BASE; }

// Adds the high half into the low 16 bits, e.g. 0x12345 becomes 0x2345 + 0x1 = 0x2346. The result
// can still exceed 0xFFFF (0xFFFFFFFF gives 0x1FFFE), which is why ZarnKovDirChecksum folds twice
// at the end.
inline UINT32 FoldSum(UINT32 Sum) { return (Sum & 0xFFFFu) + (Sum >> 16); }

// Length of a directory of EntryCount entries after a HeaderSize-byte header, or 0 when it would pass
// 4 GiB.
UINT64 BoundedDirectoryLength(UINT32 Address, UINT32 HeaderSize, UINT32 EntryCount, UINT32 EntrySize) {
  // Computed in 64 bits, where even 0xFFFFFFFF entries cannot overflow. Example: Address
  // 0xFFFFFF00, HeaderSize 16, EntryCount 16, EntrySize 16 gives Length 272, the end 0x100000010
  // passes 4 GiB, and the result is 0.
  const UINT64 Length = HeaderSize + static_cast<UINT64>(EntryCount) * EntrySize;
  return Address + Length > AddressSpaceEnd ? 0 : Length;
}

// Maps a directory with its whole entry array; null when the header or the array is not there or the
// array would pass 4 GiB.
const UINT8 *MapDirectory(UINT32 Address, UINT32 EntrySize, UINT32 *EntryCount) {
  // Only the header is mapped first, because its EntryCount is needed before the full length is
  // known.
  const UINT8 *Header = MapPhysical(Address, sizeof(DirectoryHeader));
  if (Header == nullptr) {
    return nullptr;
  }
  const UINT32 Count = UnalignedRead32(Header + offsetof(DirectoryHeader, EntryCount));
  const UINT64 Length = BoundedDirectoryLength(Address, sizeof(DirectoryHeader), Count, EntrySize);
  if (Length == 0) {
    return nullptr;
  }
  *EntryCount = Count;
  // The second mapping spans the header and every entry, so callers may index any entry below the
  // returned count without mapping again.
  return MapPhysical(Address, Length);
}

BOOLEAN ValidateDirectory(UINT32 Address, UINT32 ExpectedSignature, UINT32 EntrySize) {
  const UINT8 *Header = MapPhysical(Address, sizeof(DirectoryHeader));
  // The signature is checked before the larger mapping is attempted.
  if (Header == nullptr || UnalignedRead32(Header + offsetof(DirectoryHeader, Signature)) != ExpectedSignature) {
    return FALSE;
  }
  UINT32 EntryCount = 0;
  const UINT8 *Directory = MapDirectory(Address, EntrySize, &EntryCount);
  if (Directory == nullptr) {
    return FALSE;
  }
  // The bound above keeps EntryCount * EntrySize + 8 within 32 bits.
  const UINT32 WordCount = (EntryCount * EntrySize + 8) / 2;
  const UINT32 Checksum = ZarnKovDirChecksum(
      reinterpret_cast<const UINT16 *>(Directory + offsetof(DirectoryHeader, EntryCount)), WordCount);
  return Checksum == UnalignedRead32(Directory + offsetof(DirectoryHeader, Checksum));
}

// Step 4 of the entry lookup: the first entry of the type and instance in one BIOS directory.
BOOLEAN SearchBiosDir(UINT32 Address, UINT8 EntryType, UINT8 Instance, UINT32 *TypeAttributes, UINT64 *Location,
                      UINT32 *Size, UINT64 *Destination) {
  UINT32 EntryCount = 0;
  const UINT8 *Directory = MapDirectory(Address, BiosDirEntrySize, &EntryCount);
  if (Directory == nullptr) {
    return FALSE;
  }
  // Entries are scanned in stored order and the first match wins; later duplicates are never seen.
  for (UINT32 Index = 0; Index < EntryCount; Index++) {
    const UINT8 *Entry = Directory + sizeof(DirectoryHeader) + static_cast<UINTN>(Index) * BiosDirEntrySize;
    const UINT32 Attributes = UnalignedRead32(Entry + offsetof(BiosDirectoryEntry, TypeAttributes));
    if ((Attributes & 0xFFu) != EntryType) {
      continue;
    }
    // The type sits in bits 0-7 of the attributes and the instance in bits 20-23. Example:
    // 0x00300062 has type 0x62 and instance 3.
    if (Instance != AnyInstance && ((Attributes >> 20) & 0x0Fu) != Instance) {
      continue;
    }
    const UINT64 StoredLocation = UnalignedRead64(Entry + offsetof(BiosDirectoryEntry, Location));
    *TypeAttributes = Attributes;
    *Location = (StoredLocation & 0xFFFFFFFF00000000ull) | FlashPointerToAddress(static_cast<UINT32>(StoredLocation));
    *Size = UnalignedRead32(Entry + offsetof(BiosDirectoryEntry, Size));
    *Destination = UnalignedRead64(Entry + offsetof(BiosDirectoryEntry, Destination));
    return TRUE;
  }
  return FALSE;
}

}  // namespace

BOOLEAN ZarnKovCheckProcessorSignature(UINT32 Signature) {
  UINT32 Eax = 0;
  ReadCpuid(0x80000001u, &Eax, nullptr, nullptr, nullptr);
  // Only the bits under ProcessorSignatureMask of CPUID leaf 0x80000001 EAX take part in the
  // comparison.
  return (Eax & ProcessorSignatureMask) == Signature;
}

UINT32 ZarnKovDirChecksum(const UINT16 *Words, UINT32 WordCount) {
  // Read byte by byte: directories may sit at any address.
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Words);
  // Both sums start at 0xFFFF, not 0, so an all-zero input does not sum to zero.
  UINT32 Sum1 = 0xFFFFu;
  UINT32 Sum2 = 0xFFFFu;
  while (WordCount > 0) {
    // Example: 800 words are summed in blocks of 359, 359 and 82, with a fold after each block.
    UINT32 Block = WordCount < ChecksumBlockWords ? WordCount : ChecksumBlockWords;
    WordCount -= Block;
    for (; Block > 0; Block--, Bytes += 2) {
      // Each word is assembled little-endian from its two bytes.
      Sum1 += static_cast<UINT32>(Bytes[0]) | (static_cast<UINT32>(Bytes[1]) << 8);
      Sum2 += Sum1;
    }
    Sum1 = FoldSum(Sum1);
    Sum2 = FoldSum(Sum2);
  }
  Sum1 = FoldSum(Sum1);
  Sum2 = FoldSum(Sum2);
  // Sum2 forms the high half of the result and Sum1 the low half.
  return (Sum2 << 16) | Sum1;
}

BOOLEAN ZarnKovValidateKovDir(UINT32 DirAddress, UINT32 ExpectedSignature) {
  return ValidateDirectory(DirAddress, ExpectedSignature, KovDirEntrySize);
}

BOOLEAN ZarnKovValidateBiosDir(UINT32 DirAddress, UINT32 ExpectedSignature) {
  return ValidateDirectory(DirAddress, ExpectedSignature, BiosDirEntrySize);
}

BOOLEAN ZarnKovFindComboEntry(UINT32 ComboAddress, UINT32 ComboId, UINT32 *KovDirAddress) {
  const UINT8 *Header = MapPhysical(ComboAddress, sizeof(ComboDirectoryHeader));
  if (Header == nullptr ||
      UnalignedRead32(Header + offsetof(ComboDirectoryHeader, Signature)) != COMBO_DIRECTORY_SIGNATURE) {
    return FALSE;
  }
  const UINT32 EntryCount = UnalignedRead32(Header + offsetof(ComboDirectoryHeader, EntryCount));
  const UINT64 Length =
      BoundedDirectoryLength(ComboAddress, sizeof(ComboDirectoryHeader), EntryCount, sizeof(ComboDirectoryEntry));
  const UINT8 *Combo = Length == 0 ? nullptr : MapPhysical(ComboAddress, Length);
  if (Combo == nullptr) {
    return FALSE;
  }
  // The first entry with the requested ComboId wins.
  for (UINT32 Index = 0; Index < EntryCount; Index++) {
    const UINT8 *Entry = Combo + sizeof(ComboDirectoryHeader) + static_cast<UINTN>(Index) * sizeof(ComboDirectoryEntry);
    if (UnalignedRead32(Entry + offsetof(ComboDirectoryEntry, ComboId)) == ComboId) {
      *KovDirAddress = FlashPointerToAddress(UnalignedRead32(Entry + offsetof(ComboDirectoryEntry, DirPointer)));
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN ZarnKovGetDirectories(UINT32 *KovDirAddress, UINT32 *BiosDirAddress) {
  const ZarnKovProcessorLine *Line = nullptr;
  // The first processor line whose signature matches is used; no match means no directories.
  for (const ZarnKovProcessorLine &Candidate : ZarnKovProcessorLines) {
    if (ZarnKovCheckProcessorSignature(Candidate.Signature)) {
      Line = &Candidate;
      break;
    }
  }
  if (Line == nullptr) {
    return FALSE;
  }

  const UINT8 *Table = nullptr;
  // Probes are tried in table order. The full table is mapped only at the first probe holding the
  // signature.
  for (const UINT32 Probe : EMBEDDED_FIRMWARE_PROBES) {
    const UINT8 *Signature = MapPhysical(Probe, sizeof(UINT32));
    if (Signature != nullptr && UnalignedRead32(Signature) == EMBEDDED_FIRMWARE_SIGNATURE) {
      Table = MapPhysical(Probe, sizeof(EmbeddedFirmwareTable));
      break;
    }
  }
  if (Table == nullptr) {
    return FALSE;
  }

  // BiosDirField is a 1-based index into consecutive 32-bit fields starting at BiosDirField1; a
  // value of 3 reads the field 8 bytes past it.
  const UINTN FieldOffset = offsetof(EmbeddedFirmwareTable, BiosDirField1) + sizeof(UINT32) * (Line->BiosDirField - 1u);
  *BiosDirAddress = FlashPointerToAddress(UnalignedRead32(Table + FieldOffset));

  const UINT32 KovDirPointer =
      FlashPointerToAddress(UnalignedRead32(Table + offsetof(EmbeddedFirmwareTable, KovDirPointer)));
  // With no combo directory there, or no entry for this line's ComboId, the table's pointer is
  // taken as the directory itself.
  if (!ZarnKovFindComboEntry(KovDirPointer, Line->ComboId, KovDirAddress)) {
    *KovDirAddress = KovDirPointer;
  }

  // Both directories are validated even if the first fails. Both output addresses are already
  // written, even when FALSE is returned.
  const BOOLEAN KovDirSigValid = ZarnKovValidateKovDir(*KovDirAddress, KOV_DIRECTORY_SIGNATURE);
  const BOOLEAN BiosDirSigValid = ZarnKovValidateBiosDir(*BiosDirAddress, BIOS_DIRECTORY_SIGNATURE);
  ASSERT(KovDirSigValid);
  ASSERT(BiosDirSigValid);
  return KovDirSigValid && BiosDirSigValid;
}

BOOLEAN ZarnKovGetBiosDirEntry(UINT8 EntryType, UINT8 Instance, UINT32 *TypeAttributes, UINT64 *Location, UINT32 *Size,
                               UINT64 *Destination) {
  UINT32 KovDirAddress = 0;
  UINT32 BiosDirAddress = 0;
  // Directories are resolved again on each call, including the nested level-2 lookup.
  if (!ZarnKovGetDirectories(&KovDirAddress, &BiosDirAddress)) {
    return FALSE;
  }

  // For any other type, the level-2 directory is searched first and the top-level one only as a
  // fallback. The nested call asks for BiosDirLevel2Type, so the recursion goes one level deep.
  if (EntryType != BiosDirLevel2Type) {
    UINT32 Level2Attributes = 0;
    UINT64 Level2Location = 0;
    UINT32 Level2Size = 0;
    UINT64 Level2Destination = 0;
    if (ZarnKovGetBiosDirEntry(BiosDirLevel2Type, AnyInstance, &Level2Attributes, &Level2Location, &Level2Size,
                               &Level2Destination)) {
      // The level-2 directory is located through only the low 32 bits of its entry's location.
      const UINT32 Level2Address = static_cast<UINT32>(Level2Location);
      if (ZarnKovValidateBiosDir(Level2Address, BIOS_L2_DIRECTORY_SIGNATURE) &&
          SearchBiosDir(Level2Address, EntryType, Instance, TypeAttributes, Location, Size, Destination)) {
        return TRUE;
      }
    }
  }

  // Reached for the level-2 type itself, and whenever the level-2 entry is missing, its directory
  // fails validation, or it holds no match.
  return SearchBiosDir(BiosDirAddress, EntryType, Instance, TypeAttributes, Location, Size, Destination);
}
