// The platform's own PEIMs on the emulator: the shared memory-initialization PEIM, answering from the
// blob, and the shared debug-print producer, whose messages are formatted on the service stack and written
// to the debug console.
#include <stdarg.h>

#include "Platform/Ia32/Boot/DebugConsole.h"
#include "Platform/Ia32/Boot/Foundation.h"

namespace {

const UINT8 *BlobBytes(const BootBlobHeader *Blob) { return reinterpret_cast<const UINT8 *>(Blob); }

struct MessageContext {
  UINT64 MessageClass;
  const CHAR8 *Format;
  va_list Arguments;
};

// Runs on the service stack, so the 1 KiB buffer and the print engine do not count toward the calling
// module's stack figure.
VOID FormatAndWrite(VOID *Context) {
  MessageContext &C = *static_cast<MessageContext *>(Context);
  CHAR8 Buffer[PlatformMessageBufferSize];
  PlatformFormatMessage(Buffer, C.Format, C.Arguments);
  ConsoleRecord(BootRecordMessage);
  const UINT32 Running = State().Core.RunningModule;
  ConsoleText(Running == BootModulePlatform ? nullptr : BootModuleName(Running));
  ConsoleHex(C.MessageClass);
  ConsoleStringHex(Buffer);
  ConsoleStringHex(C.Format);
  ConsoleEnd();
}

VOID MemoryInfoFromBlob(const BootBlobHeader *Blob) {
  const BootMemoryInfo &M = Blob->MemoryInfo;
  PLATFORM_MEMORY_INFO Info = {};
  Info.TopOfMemory = M.TopOfMemory;
  // The map stays in flash; the reader only reads it.
  Info.Holes = reinterpret_cast<const HoleMapEntry *>(BlobBytes(Blob) + M.HoleOffset);
  Info.HoleCount = M.HoleCount;
  Info.HoleMapStatus = M.HoleMapStatus;
  Info.HoleMapNull = (Blob->Flags & BootBlobHoleMapNull) != 0;
  Info.Value32 = M.Value32;
  Info.Value16 = M.Value16;
  Info.Value8Valid = M.Value8Valid;
  Info.Value8 = M.Value8;
  Info.Value32B = M.Value32B;
  for (UINT32 Index = 0; Index < 4; Index++) {
    Info.Counts[Index] = M.Counts[Index];
  }
  Info.Scalars = M.Scalars;
  for (UINT32 Array = 0; Array < MEMORY_CONFIG_ARRAY_COUNT; Array++) {
    Info.ArraySource[Array] = (M.ArrayNullMask & (1u << Array)) != 0 ? nullptr : BlobBytes(Blob) + M.ArrayOffset[Array];
  }
  PlatformMemoryInitBuild(&State().MemoryInit, &Info);
}

}  // namespace

VOID EFIAPI PlatformDebugPrintOutput(UINT64 MessageClass, const CHAR8 *Format, va_list Arguments) {
  MessageContext Context;
  Context.MessageClass = MessageClass;
  Context.Format = Format;
  va_copy(Context.Arguments, Arguments);
  BootCallOnStack(FormatAndWrite, &Context, BootServiceStackTop);
  va_end(Context.Arguments);
}

EFI_STATUS PlatformDebugPrintRun(const BootBlobHeader *Blob) {
  return (Blob->Flags & BootBlobDebugPrintPpi) != 0 ? PlatformDebugPrintPeim(&State().Core, &State().DebugPrint)
                                                    : EFI_SUCCESS;
}

EFI_STATUS PlatformMemoryInitRun(const BootBlobHeader *Blob) {
  MemoryInfoFromBlob(Blob);
  return PlatformMemoryInitPeim(&State().Core, &State().MemoryInit, (Blob->Flags & BootBlobMemoryInfo) != 0);
}
