// The print engine: turns a format string and an argument list into text in a caller's buffer.
// Built for flash size, since every image carries its own copy and its text goes out at serial speed:
// each character leaves through one output routine, and a format item takes three steps (parse the
// conversion, prepare the item's text, emit it with its padding). Everything lives on the stack; the
// only recursion is one call through FormatWithMode for %t, whose format has no %t.
#include "MdePkg/Library/BasePrintLib/PrintLibInternal.h"

#include "Library/BaseLib.h"
#include "Library/DebugLib.h"
#include "Library/PcdLib.h"

namespace {

constexpr CHAR8 DigitTable[] = "0123456789ABCDEF";

constexpr UINT8 CrLf[] = {0x0D, 0x0A, 0x00};
constexpr UINT8 Cr[] = {0x0D, 0x00};

constexpr CHAR8 NullString[] = "<null string>";
constexpr CHAR8 NullGuid[] = "<null guid>";
constexpr CHAR8 NullTime[] = "<null time>";

constexpr CHAR8 TimeFormat[] = "%02d/%02d/%04d  %02d:%02d";

// A GUID's text, 8-4-4-4-12 upper-case hexadecimal digits: the byte printed at each pair of digits
// (its first three fields are little-endian numbers, printed most significant byte first), and
// GuidDash where a dash goes.
constexpr UINT8 GuidDash = 0xFF;
constexpr UINT8 GuidLayout[] = {3, 2, 1, 0, GuidDash, 5, 4, GuidDash, 7, 6, GuidDash, 8, 9, GuidDash,
                                10, 11, 12, 13, 14, 15};

// The %r names, one after the other, each ended by its zero byte: the warnings 0-5, then the errors
// 1-33. A walk over the zero bytes finds a name, so no table of pointers is needed.
constexpr CHAR8 StatusNames[] =
    "Success\0Warning Unknown Glyph\0Warning Delete Failure\0Warning Write Failure\0"
    "Warning Buffer Too Small\0Warning Stale Data\0"
    "Load Error\0Invalid Parameter\0Unsupported\0Bad Buffer Size\0Buffer Too Small\0Not Ready\0"
    "Device Error\0Write Protected\0Out of Resources\0Volume Corrupt\0Volume Full\0No Media\0"
    "Media changed\0Not Found\0Access Denied\0No Response\0No mapping\0Time out\0Not started\0"
    "Already started\0Aborted\0ICMP Error\0TFTP Error\0Protocol Error\0Incompatible Version\0"
    "Security Violation\0CRC Error\0End of Media\0Reserved (29)\0Reserved (30)\0End of File\0"
    "Invalid Language\0Compromised Data";

constexpr UINTN CountNames(const CHAR8 *Names, UINTN Size) {
  UINTN Count = 0;
  for (UINTN Index = 0; Index < Size; Index++) {
    Count += Names[Index] == 0 ? 1 : 0;
  }
  return Count;
}
static_assert(CountNames(StatusNames, sizeof(StatusNames)) == 6 + 33, "warnings 0-5 and errors 1-33");

constexpr UINT32 ErrorBit = 0x80000000u;

// The flag characters of a conversion and the flag each sets.
constexpr CHAR8 FlagCharacters[] = "-+ ,lL.";
constexpr UINT16 FlagBits[] = {FMT_LEFT_ALIGN,   FMT_SIGN_PLUS, FMT_SIGN_SPACE,     FMT_GROUP_THOUSANDS,
                               FMT_ARG_64BIT,    FMT_ARG_64BIT, FMT_PRECISION_GIVEN};
static_assert(sizeof(FlagBits) / sizeof(FlagBits[0]) == sizeof(FlagCharacters) - 1, "one flag per character");

// One character of a format or an item text: 1 byte, or 2 bytes low byte first. Strings carry no
// alignment guarantee, so 16-bit characters are read byte by byte.
inline UINT32 ReadCharacter(const UINT8 *Text, UINTN Size) {
  return Size == 1 ? Text[0] : static_cast<UINT32>(Text[0] | (Text[1] << 8));
}

// Where the characters go: counted when there is no buffer (Position null), else written below End.
struct Output {
  CHAR8 *Position;
  CHAR8 *End;
  UINTN Produced;
  UINTN CharacterSize;

  // Repeat copies of Character; nothing when Repeat is zero or negative.
  VOID Emit(INTN Repeat, UINT32 Character) {
    if (Repeat <= 0) {
      return;
    }
    if (Position == nullptr) {
      Produced += static_cast<UINTN>(Repeat);
    } else {
      Position = FillCharacters(Position, End, Repeat, Character, CharacterSize);
    }
  }
};

// One format item: its flags and numbers as parsed, then the text it prints.
struct Item {
  UINTN Flags;
  UINTN Width;
  UINTN Precision;
  UINTN Count;  // characters of a number, its prefix and commas included
  UINTN Group;  // digits into the current group of three
  const UINT8 *Text;
  CHAR8 Prefix;  // 0, '+', ' ' or '-'
  BOOLEAN Comma;
  BOOLEAN ZeroPad;
  CHAR8 Value[FMT_VALUE_BUFFER_SIZE];  // digits, a %g, %t or %r text, or one 16-bit character
};

// The name of a status in the %r table, or null when it has none.
const CHAR8 *StatusName(UINT32 Status) {
  UINT32 Index = Status;
  if ((Status & ErrorBit) != 0) {
    Index = (Status & ~ErrorBit) - 1;
    if (Index >= 33) {
      return nullptr;
    }
    Index += 6;
  } else if (Status > 5) {
    return nullptr;
  }
  const CHAR8 *Name = StatusNames;
  for (; Index != 0; Index--) {
    while (*Name++ != 0) {
    }
  }
  return Name;
}

// Writes the 36-character text of the GUID at Guid (no alignment needed) and its terminator to Text.
const CHAR8 *GuidText(CHAR8 *Text, const UINT8 *Guid) {
  CHAR8 *Position = Text;
  for (const UINT8 Index : GuidLayout) {
    if (Index == GuidDash) {
      *Position++ = '-';
    } else {
      *Position++ = DigitTable[Guid[Index] >> 4];
      *Position++ = DigitTable[Guid[Index] & 0x0F];
    }
  }
  *Position = 0;
  return Text;
}

// The flag a conversion character sets, or 0.
UINTN FlagOf(UINT32 Character) {
  for (UINTN Index = 0; FlagCharacters[Index] != 0; Index++) {
    if (Character == static_cast<UINT8>(FlagCharacters[Index])) {
      return FlagBits[Index];
    }
  }
  return 0;
}

// Reads the flags, width and precision that follow a '%' into I and returns the conversion character,
// leaving Cursor on it. When the format ends inside the item, Cursor is left before the terminator so
// that the main loop meets it, and the conversion character is 0.
UINT32 ParseConversion(const UINT8 *&Cursor, UINTN FormatSize, Item &I, va_list *Arguments) {
  for (;;) {
    Cursor += FormatSize;
    const UINT32 Character = ReadCharacter(Cursor, FormatSize);
    const UINTN Flag = FlagOf(Character);
    if (Flag != 0) {
      I.Flags |= Flag;
      continue;
    }
    UINTN Number;
    if (Character == '*') {
      // An int-sized argument, sign-extended so that a negative one pads nothing on any word size.
      Number = static_cast<UINTN>(static_cast<INTN>(va_arg(*Arguments, int)));
    } else if (Character - '0' <= 9) {
      if (Character == '0' && (I.Flags & FMT_PRECISION_GIVEN) == 0) {
        I.Flags |= FMT_ZERO_FILL;
      }
      Number = Character - '0';
      for (UINT32 Digit; (Digit = ReadCharacter(Cursor + FormatSize, FormatSize) - '0') <= 9;) {
        Cursor += FormatSize;
        Number = Number * 10 + Digit;
      }
    } else {
      if (Character == 0) {
        Cursor -= FormatSize;
        I.Precision = 0;
      }
      return Character;
    }
    if ((I.Flags & FMT_PRECISION_GIVEN) != 0) {
      I.Precision = Number;
    } else {
      I.Flags |= FMT_WIDTH_GIVEN;
      I.Width = Number;
    }
  }
}

// %d, %u, %x, %X and %p: reads the argument and turns it into digits, least significant first.
VOID PrepareNumber(Item &I, UINT32 Conversion, va_list *Arguments) {
  UINT64 Value;
  if (Conversion == 'p') {
    I.Flags = (I.Flags & ~(FMT_SIGN_PLUS | FMT_SIGN_SPACE | FMT_ARG_64BIT)) | FMT_ZERO_FILL | FMT_RADIX_16;
    // A pointer is printed at its full width, never cut to 32 bits.
    Value = reinterpret_cast<UINTN>(va_arg(*Arguments, VOID *));
    if (sizeof(UINTN) > sizeof(UINT32)) {
      I.Flags |= FMT_ARG_64BIT;
    }
  } else {
    if (Conversion == 'X') {
      I.Flags |= FMT_ZERO_FILL | FMT_RADIX_16;
    } else if (Conversion == 'x') {
      I.Flags |= FMT_RADIX_16;
    } else if (Conversion == 'u') {
      I.Flags = (I.Flags & ~FMT_SIGN_PLUS) | FMT_UNSIGNED;
    }
    if ((I.Flags & FMT_ARG_64BIT) != 0) {
      Value = va_arg(*Arguments, UINT64);
    } else {
      Value = static_cast<UINT64>(static_cast<INT64>(va_arg(*Arguments, int)));
    }
  }

  if ((I.Flags & FMT_SIGN_SPACE) != 0) {
    I.Prefix = ' ';
  }
  if ((I.Flags & FMT_SIGN_PLUS) != 0) {
    I.Prefix = '+';
  }
  UINT32 Radix = 16;
  if ((I.Flags & FMT_RADIX_16) == 0) {
    Radix = 10;
    if ((I.Flags & FMT_GROUP_THOUSANDS) != 0) {
      I.Comma = TRUE;
      I.Flags &= ~FMT_ZERO_FILL;
      I.Precision = 1;
    }
  }
  if (Radix == 10 && static_cast<INT64>(Value) < 0 && (I.Flags & FMT_UNSIGNED) == 0) {
    I.Prefix = '-';
    I.Flags |= FMT_SIGN_PLUS;
    Value = 0 - Value;  // unsigned, so the most negative value has a magnitude too
  } else if ((I.Flags & FMT_ARG_64BIT) == 0) {
    Value &= 0xFFFFFFFFu;  // a 32-bit argument read sign-extended
  }

  UINTN Count = static_cast<UINTN>(ValueToDigits(I.Value, Value, Radix) - I.Value);
  if (Value == 0 && I.Precision == 0) {
    Count = 0;
  }
  I.Text = reinterpret_cast<const UINT8 *>(I.Value) + Count;
  I.Group = (3 - Count % 3) % 3;
  if (I.Comma && Count != 0) {
    Count += (Count - 1) / 3;
  }
  if (I.Prefix != 0) {
    Count++;
    I.Precision++;
  }
  I.Count = Count;
  I.Flags |= FMT_DIGITS_REVERSED;
  I.ZeroPad = TRUE;
  if ((I.Flags & (FMT_ZERO_FILL | FMT_WIDTH_GIVEN | FMT_LEFT_ALIGN | FMT_PRECISION_GIVEN)) ==
      (FMT_ZERO_FILL | FMT_WIDTH_GIVEN)) {
    I.Precision = I.Width;
  }
}

// A line feed (with a following carriage return) or a carriage return (with a following line feed)
// becomes CR LF; a lone carriage return stays CR.
const UINT8 *LineBreak(const UINT8 *&Cursor, UINTN FormatSize, UINT32 Character) {
  if (ReadCharacter(Cursor + FormatSize, FormatSize) == (Character == '\n' ? '\r' : '\n')) {
    Cursor += FormatSize;
    return CrLf;
  }
  return Character == '\n' ? CrLf : Cr;
}

// Sets the item's text for its conversion character (or for a line break met outside a conversion).
VOID PrepareItem(Item &I, UINT32 Conversion, const UINT8 *&Cursor, UINTN FormatSize, va_list *Arguments) {
  if (Conversion == 'd' || Conversion == 'u' || Conversion == 'x' || Conversion == 'X' || Conversion == 'p') {
    PrepareNumber(I, Conversion, Arguments);
    return;
  }
  const VOID *Text = I.Value;
  if (Conversion == 'a' || Conversion == 's' || Conversion == 'S') {
    Text = va_arg(*Arguments, const VOID *);
    if (Conversion != 'a') {
      I.Flags |= FMT_ARG_UCS2;
    }
    if (Text == nullptr) {
      I.Flags &= ~FMT_ARG_UCS2;
      Text = NullString;
    }
    // Only a width pads a string unless a precision is given.
    if ((I.Flags & FMT_PRECISION_GIVEN) == 0) {
      I.Precision = 0;
    }
  } else if (Conversion == 'g') {
    const UINT8 *Guid = va_arg(*Arguments, const UINT8 *);
    Text = Guid == nullptr ? NullGuid : GuidText(I.Value, Guid);
  } else if (Conversion == 't') {
    const UINT8 *Time = va_arg(*Arguments, const UINT8 *);
    if (Time == nullptr) {
      Text = NullTime;
    } else {
      FormatWithMode(I.Value, FMT_VALUE_BUFFER_SIZE, 0, TimeFormat, Time[2], Time[3], Time[0] | (Time[1] << 8),
                     Time[4], Time[5]);
    }
  } else if (Conversion == 'r') {
    const UINT32 Status = va_arg(*Arguments, UINT32);
    Text = StatusName(Status);
    if (Text == nullptr) {
      // A status without a name: its eight hexadecimal digits, as "%08X" gives them.
      for (UINTN Digit = 0; Digit < 8; Digit++) {
        I.Value[Digit] = DigitTable[(Status >> (28 - 4 * Digit)) & 0x0F];
      }
      I.Value[8] = 0;
      Text = I.Value;
    }
  } else if (Conversion == '\n' || Conversion == '\r') {
    Text = LineBreak(Cursor, FormatSize, Conversion);
  } else {
    // %c, '%', an unknown conversion character or the terminator: one 16-bit character.
    const UINT32 Character = Conversion == 'c' ? static_cast<UINT32>(va_arg(*Arguments, int)) : Conversion;
    I.Value[0] = static_cast<CHAR8>(Character & 0xFF);
    I.Value[1] = static_cast<CHAR8>((Character >> 8) & 0xFF);
    I.Value[2] = 0;
    I.Value[3] = 0;
    I.Flags |= FMT_ARG_UCS2;
  }
  I.Text = static_cast<const UINT8 *>(Text);
}

// Writes the item: padding to the width, the prefix, zeros or spaces to the precision, the text (digits
// from the most significant one, with commas), and the padding of a left-aligned item.
VOID EmitItem(Output &Out, Item &I) {
  const UINTN TextSize = (I.Flags & FMT_ARG_UCS2) != 0 ? 2 : 1;
  if ((I.Flags & FMT_DIGITS_REVERSED) == 0) {
    // The precision is checked first so that a string shorter than its precision is never read past it.
    I.Count = 0;
    while (((I.Flags & FMT_PRECISION_GIVEN) == 0 || I.Count < I.Precision) &&
           ReadCharacter(I.Text + I.Count * TextSize, TextSize) != 0) {
      I.Count++;
    }
  }
  if (I.Precision < I.Count) {
    I.Precision = I.Count;
  }
  const INTN Padding = static_cast<INTN>(I.Width - I.Precision);
  const INTN Fill = static_cast<INTN>(I.Precision - I.Count);
  const UINTN Aligned = I.Flags & (FMT_WIDTH_GIVEN | FMT_LEFT_ALIGN);
  if (Aligned == FMT_WIDTH_GIVEN) {
    Out.Emit(Padding, ' ');
  }
  // A number puts its prefix before the zeros that fill it to the precision; other items fill with
  // spaces before the prefix.
  if (!I.ZeroPad) {
    Out.Emit(Fill, ' ');
  }
  Out.Emit(I.Prefix != 0, static_cast<UINT8>(I.Prefix));
  if (I.ZeroPad) {
    Out.Emit(Fill, '0');
  }

  const INTN Step = (I.Flags & FMT_DIGITS_REVERSED) != 0 ? -1 : static_cast<INTN>(TextSize);
  const UINT8 *Text = I.Text;
  for (UINTN Index = I.Prefix != 0 ? 1 : 0; Index < I.Count;) {
    const UINT32 Character = ReadCharacter(Text, TextSize);
    if (Character == 0) {
      break;
    }
    Out.Emit(1, Character);
    Text += Step;
    Index++;
    if (I.Comma && ++I.Group == 3) {
      I.Group = 0;
      Index++;
      Out.Emit(Index < I.Count, ',');
    }
  }

  if (Aligned == (FMT_WIDTH_GIVEN | FMT_LEFT_ALIGN)) {
    Out.Emit(Padding, ' ');
  }
}

// The checks of the buffer size and the format length against the build's maximum for their
// character width (0: no limit); a failing one is reported and makes the engine return 0.
BOOLEAN WithinLimits(UINTN BufferSize, UINTN ModeFlags, const CHAR8 *Format) {
  const UINTN Unicode = _gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength;
  const UINTN Ascii = _gPcd_FixedAtBuild_PcdMaximumAsciiStringLength;
  const BOOLEAN WideOutput = (ModeFlags & FMT_OUTPUT_UCS2) != 0;
  const UINTN OutputLimit = WideOutput ? Unicode : Ascii;
  if (OutputLimit != 0) {
    ASSERT_TEXT(BufferSize <= OutputLimit,
                WideOutput ? "(BufferSize <= (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))"
                           : "(BufferSize <= (_gPcd_FixedAtBuild_PcdMaximumAsciiStringLength))");
    if (BufferSize > OutputLimit) {
      return FALSE;
    }
  }
  const BOOLEAN WideFormat = (ModeFlags & FMT_FORMAT_UCS2) != 0;
  const UINTN FormatLimit = WideFormat ? Unicode : Ascii;
  if (FormatLimit == 0) {
    return TRUE;
  }
  const UINTN Length = WideFormat ? StrnLenS(reinterpret_cast<const CHAR16 *>(Format), FormatLimit + 1)
                                  : AsciiStrnLenS(Format, FormatLimit + 1);
  ASSERT_TEXT(Length <= FormatLimit,
              WideFormat ? "(StrnLenS ((CHAR16 *)Format, (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength) + 1) <= "
                           "(_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))"
                         : "(AsciiStrnLenS (Format, (_gPcd_FixedAtBuild_PcdMaximumAsciiStringLength) + 1) <= "
                           "(_gPcd_FixedAtBuild_PcdMaximumAsciiStringLength))");
  return Length <= FormatLimit;
}

}  // namespace

CHAR8 *ValueToDigits(CHAR8 *Buffer, UINT64 Value, UINT32 Radix) {
  *Buffer = 0;
  do {
    UINT32 Remainder = 0;
    Value = DivU64x32Remainder(Value, Radix, &Remainder);
    *++Buffer = DigitTable[Remainder & 0x0F];
  } while (Value != 0);
  return Buffer;
}

CHAR8 *FillCharacters(CHAR8 *Buffer, CHAR8 *End, INTN Count, UINTN Character, UINTN Width) {
  for (INTN Index = 0; Index < Count && Buffer < End; Index++) {
    Buffer[0] = static_cast<CHAR8>(Character & 0xFF);
    if (Width == 2) {
      Buffer[1] = static_cast<CHAR8>((Character >> 8) & 0xFF);
    }
    Buffer += Width;
  }
  return Buffer;
}

UINTN FormatEngine(CHAR8 *Buffer, UINTN BufferSize, UINTN Mode, const CHAR8 *Format, va_list Arguments) {
  const UINTN ModeFlags = Mode & (FMT_OUTPUT_UCS2 | FMT_FORMAT_UCS2 | FMT_COUNT_ONLY);
  const BOOLEAN CountOnly = (ModeFlags & FMT_COUNT_ONLY) != 0;

  if (BufferSize != 0 && !CountOnly) {
    ASSERT_TEXT(Buffer != nullptr, "(Buffer != ((void *) 0))");
    if (Buffer == nullptr) {
      return 0;
    }
  }
  if (BufferSize != 0 || CountOnly) {
    ASSERT_TEXT(Format != nullptr, "(Format != ((void *) 0))");
    if (Format == nullptr) {
      return 0;
    }
  }
  if (!WithinLimits(BufferSize, ModeFlags, Format)) {
    return 0;
  }

  // Count-only never touches the buffer, whatever its size: the count is that of an unlimited buffer.
  // Otherwise one character is kept for the terminator.
  Output Out = {nullptr, nullptr, 0, (ModeFlags & FMT_OUTPUT_UCS2) != 0 ? 2u : 1u};
  if (!CountOnly) {
    if (BufferSize == 0) {
      return 0;
    }
    // A size meant as "unlimited" must not wrap the end position past the top of the address space.
    const UINTN Room = (~static_cast<UINTN>(0) - reinterpret_cast<UINTN>(Buffer)) >> (Out.CharacterSize - 1);
    const UINTN Characters = (BufferSize - 1 < Room) ? BufferSize - 1 : Room;
    Out.Position = Buffer;
    Out.End = reinterpret_cast<CHAR8 *>(reinterpret_cast<UINTN>(Buffer) + Characters * Out.CharacterSize);
  }

  va_list List;
  va_copy(List, Arguments);
  const UINTN FormatSize = (ModeFlags & FMT_FORMAT_UCS2) != 0 ? 2 : 1;
  const UINT8 *Cursor = reinterpret_cast<const UINT8 *>(Format);
  for (UINT32 Character = ReadCharacter(Cursor, FormatSize);
       Character != 0 && (Out.Position == nullptr || Out.Position < Out.End);
       Cursor += FormatSize, Character = ReadCharacter(Cursor, FormatSize)) {
    if (Character != '%' && Character != '\n' && Character != '\r') {
      Out.Emit(1, Character);  // a plain character: no padding
      continue;
    }
    Item I = {};
    I.Flags = ModeFlags;
    I.Precision = 1;
    if (Character == '%') {
      Character = ParseConversion(Cursor, FormatSize, I, &List);
    }
    PrepareItem(I, Character, Cursor, FormatSize, &List);
    EmitItem(Out, I);
  }
  va_end(List);

  if (CountOnly) {
    return Out.Produced;
  }
  ASSERT_TEXT(Buffer != nullptr, "Buffer != ((void *) 0)");
  FillCharacters(Out.Position, Out.Position + Out.CharacterSize, 1, 0, Out.CharacterSize);
  return static_cast<UINTN>(Out.Position - Buffer) / Out.CharacterSize;
}
