# Where each IA32 image is linked. The link address only fixes the distances inside an image: zarn-image
# turns the linked ELF into a PE32 image with base relocations and bases it again where its firmware file
# lands in the volume (ZarnPeims.fv at 0xFFE00000, or wherever a flash description's peimVolume puts it).
# The linker also checks that each image fits its size here.
#
#   Image      Link base    Size
#   Dramatlas  0xFFE00000   256 KiB
#   Quilkeep   0xFFE40000   256 KiB
#   DebugPrint, MemoryInit, AccessorConsumer (the platform's own PEIMs)
#              0xFFEC0000, 0xFFEC1000, 0xFFEC2000   4 KiB each
set(ZARN_IA32_IMAGE_BASE_Dramatlas 0xFFE00000)
set(ZARN_IA32_IMAGE_SIZE_Dramatlas 0x40000)
set(ZARN_IA32_IMAGE_BASE_Quilkeep 0xFFE40000)
set(ZARN_IA32_IMAGE_SIZE_Quilkeep 0x40000)
set(ZARN_IA32_IMAGE_BASE_DebugPrint 0xFFEC0000)
set(ZARN_IA32_IMAGE_SIZE_DebugPrint 0x1000)
set(ZARN_IA32_IMAGE_BASE_MemoryInit 0xFFEC1000)
set(ZARN_IA32_IMAGE_SIZE_MemoryInit 0x1000)
set(ZARN_IA32_IMAGE_BASE_AccessorConsumer 0xFFEC2000)
set(ZARN_IA32_IMAGE_SIZE_AccessorConsumer 0x1000)
