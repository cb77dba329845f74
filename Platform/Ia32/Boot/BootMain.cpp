// The emulator boot after the switch to protected mode: read the platform blob, start the foundation,
// set the platform up as the scenario describes (UARTs, CMOS, the output block in DRAM, MM0, faults),
// dispatch the PEIMs of the firmware volumes by their dependency expressions (Dramatlas and Quilkeep
// from the shipped volume, the platform's own three from its volume; each run in place or relocated),
// dump everything the host compares, and stop the emulator.
#include "Guid/ZarnGuids.h"
#include "Library/FirmwareVolumeLib.h"
#include "Library/PeImageLib.h"
#include "Platform/Foundation/Dispatcher.h"
#include "Platform/Foundation/PlatformPeimList.h"
#include "Platform/Ia32/Boot/BoardPeims.h"
#include "Platform/Ia32/Boot/DebugConsole.h"
#include "Platform/Ia32/Boot/Foundation.h"
#include "Platform/Seam.h"
#include "Ppi/QuilAccessor.h"

namespace {

constexpr UINT16 UartBases[2] = {0x3F8, 0x2F8};
constexpr UINT16 CmosIndexPort = 0x70;
constexpr UINT16 CmosDataPort = 0x71;
constexpr UINT32 CmosBytes = 0x80;  // the emulator's RTC has 128 bytes behind ports 0x70/0x71

// The accessor slots as a caller sees them: input arguments, then out-parameters.
struct SlotShape {
  UINT8 Inputs;
  UINT8 Outputs;
};
constexpr UINT32 AccessorSlotCount = 20;
constexpr SlotShape AccessorSlots[AccessorSlotCount] = {
    {0, 1}, {0, 1}, {0, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {2, 1}, {1, 1}, {1, 2},
    {1, 1}, {1, 1}, {1, 1}, {2, 1}, {1, 1}, {1, 1}, {2, 2}, {1, 1}, {2, 1}, {1, 1},
};
static_assert(sizeof(ZARN_QUIL_ACCESSOR_PPI) == AccessorSlotCount * sizeof(UINT32), "one 32-bit pointer per slot");

[[noreturn]] VOID Fatal(const CHAR8 *Text) {
  ConsoleRecord(BootRecordFatal);
  ConsoleStringHex(Text);
  ConsoleEnd();
  BootExit(BootExitFault);
}

BOOLEAN InsideBlob(const BootBlobHeader *Blob, UINT32 Offset, UINT32 Count, UINT32 Size) {
  return Offset <= Blob->Size && Count <= (Blob->Size - Offset) / Size;
}

// The blob comes from the host tool; a blob that does not hold together stops the boot before anything
// reads past it.
const BootBlobHeader *ReadBlob() {
  const UINT32 Address = BootBlobCell;
  if (Address == 0xFFFFFFFFu || Address > 0xFFFFFFFFu - sizeof(BootBlobHeader)) {
    Fatal("no platform blob in flash");
  }
  const BootBlobHeader *Blob = reinterpret_cast<const BootBlobHeader *>(static_cast<UINTN>(Address));
  if (Blob->Signature != BootBlobSignature || Blob->Version != BootBlobVersion) {
    Fatal("platform blob signature or version wrong");
  }
  if (Blob->Size < sizeof(BootBlobHeader) || Blob->Size - 1 > 0xFFFFFFFFu - Address) {
    Fatal("platform blob size wrong");
  }
  const BootMemoryInfo &M = Blob->MemoryInfo;
  BOOLEAN Fits = InsideBlob(Blob, Blob->CmosOffset, Blob->CmosCount, sizeof(BootCmosByte)) &&
                 InsideBlob(Blob, Blob->FaultOffset, Blob->FaultCount, sizeof(BootFault)) &&
                 InsideBlob(Blob, Blob->AccessorCallOffset, Blob->AccessorCallCount, sizeof(BootAccessorCall)) &&
                 InsideBlob(Blob, M.HoleOffset, M.HoleCount == 0 ? 1 : M.HoleCount, sizeof(HoleMapEntry)) &&
                 Blob->FaultCount <= BootBlobMaxFaults && Blob->AccessorCallCount <= BootBlobMaxAccessorCalls;
  for (UINT32 Array = 0; Array < MEMORY_CONFIG_ARRAY_COUNT; Array++) {
    Fits = Fits && M.ArrayOffset[Array] <= Blob->Size;
  }
  const BootAccessorCall *Calls =
      reinterpret_cast<const BootAccessorCall *>(reinterpret_cast<const UINT8 *>(Blob) + Blob->AccessorCallOffset);
  for (UINT32 Index = 0; Fits && Index < Blob->AccessorCallCount; Index++) {
    Fits = Calls[Index].Slot < AccessorSlotCount;
  }
  if (!Fits) {
    Fatal("platform blob tables outside the blob");
  }
  return Blob;
}

template <typename T>
const T *BlobTable(const BootBlobHeader *Blob, UINT32 Offset) {
  return reinterpret_cast<const T *>(reinterpret_cast<const UINT8 *>(Blob) + Offset);
}

// Every UART starts as the scenario says earlier firmware left it; what it does not say is the 16550's
// power-on value (LCR 0, divisor 0, FIFOs off), as on the host model.
VOID SetUpUarts(const BootBlobHeader *Blob) {
  for (UINT32 Index = 0; Index < 2; Index++) {
    const BootUartSetup &U = Blob->Uart[Index];
    const UINT16 Base = UartBases[Index];
    const UINT16 Divisor = (U.Flags & BootUartSetDivisor) != 0 ? U.Divisor : 0;
    PlatformIoWrite8(Base + 3, 0x80);
    PlatformIoWrite8(Base + 0, static_cast<UINT8>(Divisor));
    PlatformIoWrite8(Base + 1, static_cast<UINT8>(Divisor >> 8));
    // The interrupt enable register shares offset 1 with the divisor's high byte: it is written with the
    // latch closed, before a line control value that may leave the latch open.
    PlatformIoWrite8(Base + 3, 0);
    PlatformIoWrite8(Base + 1, 0);
    PlatformIoWrite8(Base + 2, (U.Flags & BootUartSetFifoControl) != 0 ? U.FifoControl : 0);
    PlatformIoWrite8(Base + 3, (U.Flags & BootUartSetLineControl) != 0 ? U.LineControl : 0);
  }
}

VOID WriteCmos(const BootBlobHeader *Blob) {
  const BootCmosByte *Bytes = BlobTable<BootCmosByte>(Blob, Blob->CmosOffset);
  for (UINT32 Index = 0; Index < Blob->CmosCount; Index++) {
    if (Bytes[Index].Index < CmosBytes) {
      PlatformIoWrite8(CmosIndexPort, Bytes[Index].Index);
      PlatformIoWrite8(CmosDataPort, Bytes[Index].Value);
    }
  }
}

// As the coprocessor's boot loader does: the block's non-volatile copy in flash goes to its DRAM address.
VOID CopyOutputBlock(const BootBlobHeader *Blob) {
  if ((Blob->Flags & BootBlobOutputBlock) == 0) {
    return;
  }
  const BootOutputBlock &B = Blob->Block;
  if (B.Size == 0 || B.Destination < BootRamEnd || B.Destination > 0xFFFFFFFFull - (B.Size - 1) ||
      B.Source > 0xFFFFFFFFu - (B.Size - 1)) {
    Fatal("output block copy outside the address space");
  }
  const UINT8 *From = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(B.Source));
  UINT8 *To = reinterpret_cast<UINT8 *>(static_cast<UINTN>(B.Destination));
  for (UINT32 Index = 0; Index < B.Size; Index++) {
    To[Index] = From[Index];
  }
}

// A later module: locates the accessor PPI through the platform (not counted, not faulted) and calls the
// requested slots. Every out-parameter is filled with 0xA5 first, so one left untouched shows.
VOID CallAccessors(const BootBlobHeader *Blob) {
  BootState &S = State();
  const auto *Table = static_cast<const UINT32 *>(FoundationLocatePlatformPpi(&gZarnQuilAccessorPpiGuid));
  ConsoleRecord(BootRecordAccessorPpi);
  ConsoleHex(Table != nullptr ? 1 : 0);
  ConsoleEnd();
  if (Table == nullptr) {
    return;
  }
  const BootAccessorCall *Calls = BlobTable<BootAccessorCall>(Blob, Blob->AccessorCallOffset);
  S.Core.RunningModule = BootModuleQuilkeep;
  for (UINT32 Index = 0; Index < Blob->AccessorCallCount; Index++) {
    const BootAccessorCall &Call = Calls[Index];
    const SlotShape Shape = AccessorSlots[Call.Slot];
    UINT8 Out[2][8];
    for (UINT32 Byte = 0; Byte < sizeof Out; Byte++) {
      Out[Byte / 8][Byte % 8] = 0xA5;
    }
    UINT32 Arguments[7];
    UINT32 Count = 0;
    for (UINT32 Input = 0; Input < Shape.Inputs; Input++) {
      Arguments[Count++] = Call.Args[Input];
    }
    for (UINT32 Output = 0; Output < Shape.Outputs; Output++) {
      Arguments[Count++] = static_cast<UINT32>(reinterpret_cast<UINTN>(Out[Output]));
    }
    ConsoleRecord(BootRecordCallStart);
    ConsoleHex(Call.Slot);
    ConsoleEnd();
    UINT32 Peak = 0;
    const EFI_STATUS Status = BootCallProbed(Table[Call.Slot], Arguments, Count, &Peak);
    ConsoleRecord(BootRecordCall);
    ConsoleHex(Call.Slot);
    ConsoleHex(Status);
    ConsoleHex(Peak);
    ConsoleBytes(Out[0], 8);
    ConsoleBytes(Out[1], 8);
    ConsoleEnd();
  }
  S.Core.RunningModule = BootModulePlatform;
}

// What the boot knows of a PEIM by its file name: its index in the platform's list and the module its
// calls count under (the platform's own two as the platform, the later module as Quilkeep: its slots'
// calls are Quilkeep's). A file of another name runs as the platform.
UINT32 PeimIndexOf(const EFI_GUID &Name) {
  for (UINT32 Index = 0; Index < PlatformPeimCount; Index++) {
    const UINT8 *A = reinterpret_cast<const UINT8 *>(&PlatformPeims[Index].Name);
    const UINT8 *B = reinterpret_cast<const UINT8 *>(&Name);
    UINT32 Byte = 0;
    while (Byte < sizeof(EFI_GUID) && A[Byte] == B[Byte]) Byte++;
    if (Byte == sizeof(EFI_GUID)) return Index;
  }
  return PlatformPeimCount;
}

UINT32 ModuleOf(UINT32 PeimIndex) {
  switch (PeimIndex) {
    case PlatformPeimDramatlas:
      return BootModuleDramatlas;
    case PlatformPeimQuilkeep:
    case PlatformPeimAccessorConsumer:
      return BootModuleQuilkeep;
    default:
      return BootModulePlatform;
  }
}

// A file's name for a report: the platform's label, or "firmware volume" when the file is not known or
// its header could not be read.
const CHAR8 *FileLabel(const FV_FILE *File) {
  if (File->Header == nullptr) return "firmware volume";
  const UINT32 Index = PeimIndexOf(File->Header->Name);
  return Index < PlatformPeimCount ? PlatformPeims[Index].Label : "firmware volume";
}

// Stops the boot with the PEIM's name, what is wrong and, when there is one, the offset, section, type
// or RVA at fault.
[[noreturn]] VOID PeimFatal(const CHAR8 *Name, const CHAR8 *Fault, BOOLEAN WithDetail, UINT32 Detail) {
  CHAR8 Text[112];
  UINT32 At = 0;
  for (const CHAR8 *From = Name; *From != '\0' && At < 20; From++) Text[At++] = *From;
  Text[At++] = ':';
  Text[At++] = ' ';
  for (const CHAR8 *From = Fault; *From != '\0' && At < sizeof Text - 14; From++) Text[At++] = *From;
  if (WithDetail) {
    Text[At++] = ' ';
    Text[At++] = '(';
    Text[At++] = '0';
    Text[At++] = 'x';
    for (INT32 Shift = 28; Shift >= 0; Shift -= 4) Text[At++] = "0123456789ABCDEF"[(Detail >> Shift) & 0xF];
    Text[At++] = ')';
  }
  Text[At] = '\0';
  Fatal(Text);
}

// The entry point of the PEIM's image, checked whole before any of it runs: run where it lies in flash,
// or copied into the image area and relocated there when the platform asks for that. A refused image
// stops the boot with the reason.
UINTN LoadImage(const BootBlobHeader *Blob, const FV_FILE *File, UINT32 PeimIndex) {
  BootState &S = State();
  FV_SECTION Section;
  FV_STATUS Found = FvFindSection(File, EFI_SECTION_TE, &Section);
  Found = Found == FvNotFound ? FvFindSection(File, EFI_SECTION_PE32, &Section) : Found;
  if (Found != FvOk) PeimFatal(FileLabel(File), FvStatusText(Found), FALSE, 0);
  PE_IMAGE Image;
  PE_IMAGE_STATUS Status = PeImageRead(Section.Data, Section.DataSize, &Image);
  if (Status == PeImageOk && (Section.Type == EFI_SECTION_TE) != (Image.Te != FALSE)) Status = PeImageUnknownForm;
  UINT8 *Place = const_cast<UINT8 *>(Section.Data);
  UINTN Entry = 0;
  if (Status == PeImageOk && (Blob->Flags & BootBlobRelocateImages) != 0) {
    Place = reinterpret_cast<UINT8 *>(static_cast<UINTN>(BootImageLoadBase + S.ImageLoadUsed));
    Status = PeImageLoad(&Image, Place, BootImageLoadSize - S.ImageLoadUsed, &Entry);
    S.ImageLoadUsed += Status == PeImageOk ? (PeImageLoadedSize(&Image) + 0xFFF) & ~0xFFFu : 0;
  } else if (Status == PeImageOk) {
    Status = PeImageEntryInPlace(&Image, &Entry);
  }
  if (Status != PeImageOk) PeimFatal(FileLabel(File), PeImageStatusText(Status), TRUE, Image.Detail);
  if (PeimIndex == PlatformPeimDramatlas || PeimIndex == PlatformPeimQuilkeep) {
    const UINT32 Deliverable = PeimIndex == PlatformPeimDramatlas ? 0 : 1;
    S.RunBase[Deliverable] = static_cast<UINT32>(reinterpret_cast<UINTN>(Place));
    S.RunSize[Deliverable] = PeImageLoadedSize(&Image);
  }
  return Entry;
}

// Loads and calls one PEIM with its file handle (the file header's address, as PI foundations pass it)
// and the services pointer. The deliverables' runs are recorded with their measured stack.
EFI_STATUS StartPeim(PEI_CORE *, PEI_PEIM *Peim) {
  const FV_FILE *File = static_cast<const FV_FILE *>(Peim->Context);
  const UINT32 Index = PeimIndexOf(File->Header->Name);
  const UINTN Entry = LoadImage(State().Blob, File, Index);
  const BOOLEAN Deliverable = Index == PlatformPeimDramatlas || Index == PlatformPeimQuilkeep;
  if (Deliverable) {
    ConsoleRecord(BootRecordDispatch);
    ConsoleText(BootModuleName(Peim->Module));
    ConsoleEnd();
  }
  const UINT32 Arguments[2] = {static_cast<UINT32>(reinterpret_cast<UINTN>(File->Header)),
                               static_cast<UINT32>(reinterpret_cast<UINTN>(FoundationServices()))};
  UINT32 Peak = 0;
  const EFI_STATUS Status = BootCallProbed(static_cast<UINT32>(Entry), Arguments, 2, &Peak);
  if (Deliverable) {
    ConsoleRecord(BootRecordReturn);
    ConsoleText(BootModuleName(Peim->Module));
    ConsoleHex(Status);
    ConsoleHex(Peak);
    ConsoleEnd();
  }
  return Status;
}

// Every PEIM the dispatcher never ran, in the order of the platform's list (files it does not know last):
// the GUIDs its expression waited for, or why the expression is malformed.
VOID ReportUndispatched(const PEI_PEIM *Peims, UINT32 Count) {
  for (UINT32 Known = 0; Known <= PlatformPeimCount; Known++) {
    for (UINT32 Index = 0; Index < Count; Index++) {
      const PEI_PEIM &P = Peims[Index];
      if (P.State == PeiPeimDispatched || PeimIndexOf(P.Name) != Known) continue;
      ConsoleRecord(BootRecordUndispatched);
      ConsoleText(P.Label);
      ConsoleStringHex(P.State == PeiPeimMalformed ? PeiDepexResultName(P.Fault) : nullptr);
      EFI_GUID Guid;
      for (UINT32 Missing = 0; P.State == PeiPeimPending &&
                               PeiDepexMissingGuid(&State().Core, P.Expression, P.ExpressionSize, Missing, &Guid);
           Missing++) {
        ConsoleBytes(&Guid, sizeof Guid);
      }
      ConsoleEnd();
    }
  }
}

// Adds every live file of type PEIM of the volume at Base to the list, with the expression of its own
// dependency section (none: ready at once). A volume or file that fails a check stops the boot before
// anything runs.
VOID CollectPeims(UINT32 Base, UINT32 Size, FV_FILE *Files, PEI_PEIM *Peims, UINT32 *Count) {
  FV_VOLUME Volume;
  FV_STATUS Status = Size - 1 > 0xFFFFFFFFu - Base
                         ? FvTruncated
                         : FvOpenVolume(reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Base)), Size, &Volume);
  if (Status != FvOk) PeimFatal("firmware volume", FvStatusText(Status), FALSE, 0);
  UINT32 Cursor = 0;
  FV_FILE File;
  for (;;) {
    File = {};
    Status = FvNextFile(&Volume, &Cursor, &File);
    if (Status != FvOk) break;
    if (File.Deleted || File.Header->Type != EFI_FV_FILETYPE_PEIM) continue;
    if (*Count == BootMaxPeims) PeimFatal("firmware volume", "more PEIMs than the foundation takes", FALSE, 0);
    FV_SECTION Depex;
    const FV_STATUS HasDepex = FvFindSection(&File, EFI_SECTION_PEI_DEPEX, &Depex);
    if (HasDepex != FvOk && HasDepex != FvNotFound) PeimFatal(FileLabel(&File), FvStatusText(HasDepex), FALSE, 0);
    Files[*Count] = File;
    Peims[*Count] = {File.Header->Name,
                     FileLabel(&File),
                     HasDepex == FvOk ? Depex.Data : nullptr,
                     HasDepex == FvOk ? Depex.DataSize : 0,
                     ModuleOf(PeimIndexOf(File.Header->Name)),
                     &Files[*Count],
                     PeiPeimPending,
                     EFI_NOT_STARTED,
                     0,
                     PeiDepexTrue};
    (*Count)++;
  }
  // A file that fails its checks is named when its header could be read.
  if (Status != FvEnd) PeimFatal(FileLabel(&File), FvStatusText(Status), FALSE, 0);
}

// The PEIMs of both volumes the blob names (the shipped one with the deliverables, the platform's with
// its own three), dispatched by their expressions alone: where a file lies never changes the boot.
VOID DispatchVolumes(const BootBlobHeader *Blob) {
  FV_FILE Files[BootMaxPeims];
  PEI_PEIM Peims[BootMaxPeims];
  UINT32 Count = 0;
  CollectPeims(Blob->VolumeBase, Blob->VolumeSize, Files, Peims, &Count);
  CollectPeims(Blob->PlatformVolumeBase, Blob->PlatformVolumeSize, Files, Peims, &Count);
  PeiDispatch(&State().Core, Peims, Count, StartPeim);
  ReportUndispatched(Peims, Count);
}

// The board PEIMs' bodies (BoardPeims.h): they answer from the blob and write to the debug console.
EFI_STATUS EFIAPI DebugPrintBody(EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES **) {
  return PlatformDebugPrintRun(State().Blob);
}

EFI_STATUS EFIAPI MemoryInitBody(EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES **) {
  return PlatformMemoryInitRun(State().Blob);
}

EFI_STATUS EFIAPI AccessorConsumerBody(EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES **) {
  CallAccessors(State().Blob);
  return EFI_SUCCESS;
}

VOID DumpHobs() {
  const BootState &S = State();
  const UINT8 *Base = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(BootHobListBase));
  const UINT32 Count = S.Core.HobCount < BootMaxHobRecords ? S.Core.HobCount : BootMaxHobRecords;
  for (UINT32 Index = 0; Index < Count; Index++) {
    const PEI_CORE_HOB &H = S.Hobs[Index];
    ConsoleRecord(BootRecordHob);
    ConsoleText(BootModuleName(H.Creator));
    ConsoleBytes(Base + H.Offset, H.Length);
    ConsoleEnd();
  }
  // HOBs beyond the records (never with these images) are found by their headers; their creator is
  // not known.
  // A record keeps the length asked for; the list steps by it rounded up to 8.
  UINT32 Offset = Count == 0 ? S.Core.HobEnd : S.Hobs[Count - 1].Offset + ((S.Hobs[Count - 1].Length + 7) & ~7u);
  while (S.Core.HobCount > BootMaxHobRecords && Offset < S.Core.HobEnd) {
    const UINT16 Length = static_cast<UINT16>(Base[Offset + 2] | Base[Offset + 3] << 8);
    if (Length < sizeof(EFI_HOB_GENERIC_HEADER) || Length > S.Core.HobEnd - Offset) {
      break;
    }
    ConsoleRecord(BootRecordHob);
    ConsoleText(nullptr);
    ConsoleBytes(Base + Offset, Length);
    ConsoleEnd();
    Offset += Length;
  }
  ConsoleRecord(BootRecordHob);
  ConsoleText(BootModuleName(BootModulePlatform));
  ConsoleBytes(Base + S.Core.HobEnd, sizeof(EFI_HOB_GENERIC_HEADER));
  ConsoleEnd();
}

VOID DumpPpisAndCalls() {
  const BootState &S = State();
  for (UINT32 Index = 0; Index < S.Core.PpiCount; Index++) {
    ConsoleRecord(BootRecordPpi);
    ConsoleText(BootModuleName(S.Ppis[Index].Installer));
    ConsoleBytes(&S.Ppis[Index].Guid, sizeof(EFI_GUID));
    ConsoleEnd();
  }
  for (UINT32 Index = 0; Index < S.ServiceCount; Index++) {
    const BootServiceSummary &C = S.Services[Index];
    ConsoleRecord(BootRecordService);
    ConsoleText(BootModuleName(C.Module));
    ConsoleHex(C.Service);
    ConsoleHex(C.Calls);
    ConsoleHex(C.Failed);
    ConsoleEnd();
  }
  ConsoleRecord(BootRecordBreakpoints);
  ConsoleHex(S.Breakpoints);
  ConsoleEnd();
}

// The UARTs as the firmware left them: line control, divisor (read with the latch open, then closed
// again) and the interrupt identification with its FIFO bits.
VOID DumpUarts() {
  for (UINT32 Index = 0; Index < 2; Index++) {
    const UINT16 Base = UartBases[Index];
    const UINT8 Lcr = PlatformIoRead8(Base + 3);
    PlatformIoWrite8(Base + 3, Lcr | 0x80);
    const UINT16 Divisor = static_cast<UINT16>(PlatformIoRead8(Base + 0) | PlatformIoRead8(Base + 1) << 8);
    PlatformIoWrite8(Base + 3, Lcr);
    const UINT8 Iir = PlatformIoRead8(Base + 2);
    ConsoleRecord(BootRecordUart);
    ConsoleHex(Index + 1);
    ConsoleHex(Lcr);
    ConsoleHex(Divisor);
    ConsoleHex(Iir);
    ConsoleEnd();
  }
}

VOID DumpCpu() {
  UINT32 Eax;
  UINT32 Ebx;
  UINT32 Ecx;
  UINT32 Edx;
  PlatformCpuid(1, &Eax, &Ebx, &Ecx, &Edx);
  const UINT32 Leaf1Ebx = Ebx;
  PlatformCpuid(0x80000001u, &Eax, &Ebx, &Ecx, &Edx);
  ConsoleRecord(BootRecordCpu);
  ConsoleHex(Leaf1Ebx);
  ConsoleHex(Eax);
  ConsoleEnd();
}

}  // namespace

extern "C" const BOOT_BOARD_PEIMS BootBoardPeims = {{DebugPrintBody, MemoryInitBody, AccessorConsumerBody}};

[[noreturn]] VOID BootExit(UINT8 Code) {
  PlatformIoWrite8(BootExitPort, Code);
  for (;;) {
    __asm__ __volatile__("cli\n\thlt");
  }
}

extern "C" [[noreturn]] VOID BootException(const UINT32 *Frame) {
  ConsoleRecord(BootRecordException);
  ConsoleHex(Frame[0]);
  ConsoleHex(Frame[1]);
  ConsoleHex(Frame[2]);
  const UINT32 Running = State().Core.RunningModule;
  ConsoleText(Running == BootModulePlatform ? nullptr : BootModuleName(Running));
  ConsoleEnd();
  BootExit(BootExitFault);
}

extern "C" [[noreturn]] VOID BootMain(VOID) {
  const BootBlobHeader *Blob = ReadBlob();
  ConsoleRecord(BootRecordStart);
  ConsoleHex(BootProtocolVersion);
  ConsoleEnd();

  FoundationInitialize(Blob);
  SetUpUarts(Blob);
  WriteCmos(Blob);
  CopyOutputBlock(Blob);
  PlatformWriteMm0(Blob->Mm0);
  if ((Blob->Flags & BootBlobSelfTest) != 0) {
    SelfTestBeforeDispatch();
  }
  const BootFault *Faults = BlobTable<BootFault>(Blob, Blob->FaultOffset);
  for (UINT32 Index = 0; Index < Blob->FaultCount; Index++) {
    FoundationInjectFault(&Faults[Index]);
  }

  DispatchVolumes(Blob);
  if ((Blob->Flags & BootBlobSelfTest) != 0) {
    SelfTestAccessorTable(Blob);
  }

  DumpHobs();
  DumpPpisAndCalls();
  DumpUarts();
  DumpCpu();
  ConsoleRecord(BootRecordEnd);
  ConsoleEnd();
  BootExit(BootExitDone);
}
