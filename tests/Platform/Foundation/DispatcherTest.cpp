// Dependency expressions and the dispatch loop of the foundation core.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Foundation/Dispatcher.h"
#include "tests/Platform/Foundation/CoreRig.h"

namespace zarn::test {
namespace {

// The three GUIDs differ only in their first field.
constexpr EFI_GUID kA = {0xaaaaaaaa, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kB = {0xbbbbbbbb, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kC = {0xcccccccc, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

using Bytes = std::vector<UINT8>;

// Opcodes written out as bytes: PUSH 02, AND 03, OR 04, NOT 05, TRUE 06, FALSE 07, END 08.
Bytes push(const EFI_GUID &g) {
  // A PUSH is 17 bytes: the opcode followed by the GUID's 16 bytes in memory order, which is why
  // the offsets below step by 17.
  Bytes b = {0x02};
  const auto *p = reinterpret_cast<const UINT8 *>(&g);
  b.insert(b.end(), p, p + 16);
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
const Bytes kAnd = {0x03}, kOr = {0x04}, kNot = {0x05}, kTrue = {0x06}, kFalse = {0x07}, kEnd = {0x08};

struct DepexCase {
  const char *name;
  Bytes expression;
  PEI_DEPEX_RESULT result;
  UINT32 offset;  // the opcode evaluation stopped at
};

// Installed: A and B. Not installed: C.
TEST(Depex, EvaluatesAgainstInstalledPpisAndRefusesMalformedExpressions) {
  const Bytes pushC = push(kC);
  // The offsets trace byte positions. In C OR FALSE, the 17-byte PUSH and the FALSE put OR at 18
  // and END at 19. In A AND (C OR NOT C), three PUSHes take 51 bytes, then NOT, OR and AND bring
  // END to 54. A PUSH with 15 GUID bytes stops at its own opcode, while one that swallows the END
  // byte runs out at 17. END must leave exactly one value, and a second END after it counts as
  // trailing bytes. 0x00, 0x01 and 0x09 are refused as unsupported, apart from unknown bytes such
  // as 0x0A and 0xFF.
  const DepexCase cases[] = {
      {"TRUE", cat({kTrue, kEnd}), PeiDepexTrue, 1},
      {"FALSE", cat({kFalse, kEnd}), PeiDepexFalse, 1},
      {"installed", cat({push(kA), kEnd}), PeiDepexTrue, 17},
      {"missing", cat({push(kC), kEnd}), PeiDepexFalse, 17},
      {"A AND B", cat({push(kA), push(kB), kAnd, kEnd}), PeiDepexTrue, 35},
      {"A AND C", cat({push(kA), push(kC), kAnd, kEnd}), PeiDepexFalse, 35},
      {"C OR A", cat({push(kC), push(kA), kOr, kEnd}), PeiDepexTrue, 35},
      {"C OR FALSE", cat({push(kC), kFalse, kOr, kEnd}), PeiDepexFalse, 19},
      {"NOT C", cat({push(kC), kNot, kEnd}), PeiDepexTrue, 18},
      {"NOT NOT C", cat({push(kC), kNot, kNot, kEnd}), PeiDepexFalse, 19},
      {"A AND (C OR NOT C)", cat({push(kA), push(kC), push(kC), kNot, kOr, kAnd, kEnd}), PeiDepexTrue, 54},
      {"empty", {}, PeiDepexMissingEnd, 0},
      {"no END", cat({push(kA)}), PeiDepexMissingEnd, 17},
      {"PUSH alone", {0x02}, PeiDepexTruncatedPush, 0},
      {"PUSH of 15 bytes", Bytes(pushC.begin(), pushC.end() - 1), PeiDepexTruncatedPush, 0},
      {"PUSH eating END", cat({Bytes(pushC.begin(), pushC.end() - 1), kEnd}), PeiDepexMissingEnd, 17},
      {"AND of one", cat({kTrue, kAnd, kEnd}), PeiDepexUnderflow, 1},
      {"OR of none", cat({kOr, kEnd}), PeiDepexUnderflow, 0},
      {"NOT of none", cat({kNot, kEnd}), PeiDepexUnderflow, 0},
      {"END of none", kEnd, PeiDepexBadEnd, 0},
      {"END of two", cat({kTrue, kTrue, kEnd}), PeiDepexBadEnd, 2},
      {"bytes after END", cat({kTrue, kEnd, kEnd}), PeiDepexTrailingBytes, 1},
      {"BEFORE", cat({{0x00}, push(kA), kEnd}), PeiDepexUnsupportedOpcode, 0},
      {"AFTER", cat({{0x01}, push(kA), kEnd}), PeiDepexUnsupportedOpcode, 0},
      {"SOR", cat({{0x09}, kTrue, kEnd}), PeiDepexUnsupportedOpcode, 0},
      {"opcode 0x0A", cat({kTrue, {0x0A}, kEnd}), PeiDepexUnknownOpcode, 1},
      {"opcode 0xFF", {0xFF}, PeiDepexUnknownOpcode, 0},
  };
  CoreRig rig;
  ASSERT_EQ(rig.install(kA), EFI_SUCCESS);
  ASSERT_EQ(rig.install(kB), EFI_SUCCESS);
  for (const DepexCase &c : cases) {
    // Starting at all ones shows that every outcome, failures included, writes the offset.
    UINT32 offset = 0xFFFFFFFF;
    EXPECT_EQ(PeiDepexEvaluate(&rig.core, c.expression.data(), UINT32(c.expression.size()), &offset), c.result)
        << c.name;
    EXPECT_EQ(offset, c.offset) << c.name;
  }
}

TEST(Depex, StackHoldsThirtyTwoValuesAndNoMore) {
  CoreRig rig;
  // 32 TRUEs reduced by 31 ANDs end with one value, while the 33rd TRUE, at offset 32, overflows.
  // A null offset pointer is accepted.
  Bytes fits(32, 0x06), over(33, 0x06);
  for (int i = 0; i < 31; ++i) fits.push_back(0x03);
  fits.push_back(0x08);
  EXPECT_EQ(PeiDepexEvaluate(&rig.core, fits.data(), UINT32(fits.size()), nullptr), PeiDepexTrue);
  over.push_back(0x08);
  UINT32 offset = 0;
  EXPECT_EQ(PeiDepexEvaluate(&rig.core, over.data(), UINT32(over.size()), &offset), PeiDepexOverflow);
  EXPECT_EQ(offset, 32u);
}

TEST(Depex, MissingGuidsAreThePushedOnesNotInstalled) {
  CoreRig rig;
  ASSERT_EQ(rig.install(kB), EFI_SUCCESS);
  // Only B is installed, so A and C are the missing ones, indexed in the order they were pushed.
  const Bytes e = cat({push(kA), push(kB), kAnd, push(kC), kAnd, kEnd});
  EFI_GUID g{};
  ASSERT_TRUE(PeiDepexMissingGuid(&rig.core, e.data(), UINT32(e.size()), 0, &g));
  EXPECT_TRUE(PeiCoreSameGuid(&g, &kA));
  ASSERT_TRUE(PeiDepexMissingGuid(&rig.core, e.data(), UINT32(e.size()), 1, &g));
  EXPECT_TRUE(PeiCoreSameGuid(&g, &kC));
  EXPECT_FALSE(PeiDepexMissingGuid(&rig.core, e.data(), UINT32(e.size()), 2, &g));
  const Bytes malformed = cat({push(kA)});
  // A malformed expression reports no missing GUID.
  EXPECT_FALSE(PeiDepexMissingGuid(&rig.core, malformed.data(), UINT32(malformed.size()), 0, &g));
}

// A PEIM that installs one PPI when started, and logs its name.
struct TestPeim {
  std::string label;
  EFI_GUID name;
  Bytes expression;
  const EFI_GUID *installs;  // may be null
  // When true, a null expression is passed instead of the data of an empty one.
  bool noExpression = false;
};

struct DispatchRig {
  CoreRig rig;
  std::vector<std::string> started;
  std::vector<std::string> labels;
  std::vector<PEI_PEIM> peims;

  static EFI_STATUS start(PEI_CORE *core, PEI_PEIM *peim) {
    // Context was set to the rig itself in the constructor.
    auto *self = static_cast<DispatchRig *>(const_cast<VOID *>(peim->Context));
    self->started.push_back(peim->Label);
    // The core must mark the PEIM as running before starting it.
    EXPECT_EQ(core->RunningModule, peim->Module);
    const auto *installs = static_cast<const EFI_GUID *>(self->installsOf[peim->Module]);
    if (installs) self->rig.install(*installs);
    // The status shows which PEIM was started: needsB, at index 0, gets 0x100.
    return 0x100 + peim->Module;
  }
  std::vector<const EFI_GUID *> installsOf;

  std::vector<Bytes> expressions;

  explicit DispatchRig(const std::vector<TestPeim> &list) {
    // Reserving keeps both vectors from reallocating, so the label and expression pointers stored
    // in peims stay valid.
    labels.reserve(list.size());
    expressions.reserve(list.size());
    for (const TestPeim &t : list) {
      labels.push_back(t.label);
      expressions.push_back(t.expression);
      installsOf.push_back(t.installs);
      // Module is the list index, which start uses to find what to install.
      peims.push_back({t.name, labels.back().c_str(), t.noExpression ? nullptr : expressions.back().data(),
                       UINT32(t.expression.size()), UINT32(installsOf.size() - 1), this});
    }
  }
  UINT32 run() { return PeiDispatch(&rig.core, peims.data(), UINT32(peims.size()), &DispatchRig::start); }
  const PEI_PEIM &peim(const std::string &label) {
    return *std::find_if(peims.begin(), peims.end(), [&](const PEI_PEIM &p) { return label == p.Label; });
  }
};

constexpr EFI_GUID kName1 = {0x10000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr EFI_GUID kName2 = {0x20000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr EFI_GUID kName3 = {0x30000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr EFI_GUID kName4 = {0x40000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr EFI_GUID kName5 = {0x50000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

// producer (no expression) -> A; needsA -> B; needsB -> C; two ready at once (sameTime1/2); a PEIM that
// waits for a GUID nobody installs; a malformed one.
std::vector<TestPeim> chain() {
  // needsB comes first in the list yet must wait for B. waits needs a GUID that nobody installs,
  // and malformed ANDs a single value and underflows.
  return {
      {"needsB", kName1, cat({push(kB), kEnd}), &kC},
      {"producer", kName5, {}, &kA, true},
      {"needsA", kName2, cat({push(kA), kEnd}), &kB},
      {"waits", kName3, cat({push(kA), push(kC), kAnd, push({0xdddddddd, 0, 0, {}}), kAnd, kEnd}), nullptr},
      {"malformed", kName4, cat({push(kA), kAnd, kEnd}), nullptr},
  };
}

TEST(Dispatch, RunsByExpressionsPassAfterPassAndReportsTheRest) {
  DispatchRig d(chain());
  // Only producer, needsA and needsB run, in dependency order.
  EXPECT_EQ(d.run(), 3u);
  EXPECT_EQ(d.started, (std::vector<std::string>{"producer", "needsA", "needsB"}));
  EXPECT_EQ(d.peim("needsB").State, PeiPeimDispatched);
  // Order counts starts from 0, so needsB, the third to start, has 2.
  EXPECT_EQ(d.peim("needsB").Order, 2u);
  EXPECT_EQ(d.peim("needsB").Status, 0x100u);
  EXPECT_EQ(d.peim("waits").State, PeiPeimPending);
  // A PEIM that was never started keeps EFI_NOT_STARTED.
  EXPECT_EQ(d.peim("waits").Status, EFI_NOT_STARTED);
  EXPECT_EQ(d.peim("malformed").State, PeiPeimMalformed);
  EXPECT_EQ(d.peim("malformed").Fault, PeiDepexUnderflow);
  EFI_GUID g{};
  const PEI_PEIM &w = d.peim("waits");
  // Its only missing GUID is the one nobody installs, since A and C were installed during
  // dispatch.
  ASSERT_TRUE(PeiDepexMissingGuid(&d.rig.core, w.Expression, w.ExpressionSize, 0, &g));
  EXPECT_EQ(g.Data1, 0xddddddddu);
  EXPECT_FALSE(PeiDepexMissingGuid(&d.rig.core, w.Expression, w.ExpressionSize, 1, &g));
  // RunningModule reads 0 once dispatch has returned.
  EXPECT_EQ(d.rig.core.RunningModule, 0u);
}

TEST(Dispatch, ListOrderChangesNothing) {
  std::vector<TestPeim> list = chain();
  list.push_back({"sameTimeHigh", kName4, cat({push(kA), kEnd}), nullptr});
  list.push_back({"sameTimeLow", kName3, cat({push(kA), kEnd}), nullptr});
  // Starting from sorted indices, next_permutation walks all 5040 orders of the seven PEIMs, and
  // each order must start them in the same sequence.
  std::vector<size_t> order(list.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<std::string> first;
  do {
    std::vector<TestPeim> shuffled;
    for (size_t i : order) shuffled.push_back(list[i]);
    DispatchRig d(shuffled);
    d.run();
    if (first.empty()) first = d.started;
    ASSERT_EQ(d.started, first);
  } while (std::next_permutation(order.begin(), order.end()));
  // In one pass the ready PEIMs go by name: needsA (0x2...) makes sameTimeLow (0x3...) and sameTimeHigh
  // (0x4...) ready in the same pass, needsB (0x1...) must wait for the next one.
  EXPECT_EQ(first, (std::vector<std::string>{"producer", "needsA", "sameTimeLow", "sameTimeHigh", "needsB"}));
}

TEST(Dispatch, NothingReadyDispatchesNothingAndEachPeimRunsOnce) {
  DispatchRig none({{"waits", kName1, cat({push(kA), kEnd}), nullptr}});
  EXPECT_EQ(none.run(), 0u);
  EXPECT_TRUE(none.started.empty());
  // Both PEIMs share a name, so only list order separates them, and each runs exactly once.
  DispatchRig twice({{"first", kName1, cat({kTrue, kEnd}), &kA}, {"second", kName1, cat({kTrue, kEnd}), &kA}});
  EXPECT_EQ(twice.run(), 2u);
  EXPECT_EQ(twice.started, (std::vector<std::string>{"first", "second"}));  // same name: list order
  // Both installs of kA are kept, so a duplicate install is counted.
  EXPECT_EQ(twice.rig.core.PpiCount, 2u);
}

}  // namespace
}  // namespace zarn::test
