// Freed palettes, blocks and windows stay dead for every export that takes them, however often
// their slot is reused after them (natively: the platform's handle tables).
#ifndef _WIN32

#include <stdint.h>

#include <functional>
#include <vector>

#include "gtest/gtest.h"
#include "support/recorder.h"
#include "z32misc.h"
#include "z32win_testing.h"

namespace {

using z32test::ExpectNoCalls;
using z32test::ExpectOneReport;
using z32test::ResetRecorder;

// Far past the 4096 reuses after which a 12-bit generation would match again.
constexpr int kReuses = 5000;

// Fills a table with make() until it refuses, so that the one handle then freed leaves the only
// free slot: every later object takes that slot. Destroys everything on destruction.
class OneFreeSlot {
 public:
  OneFreeSlot(std::function<void*()> make, std::function<void(void*)> destroy)
      : make_(std::move(make)), destroy_(std::move(destroy)) {
    for (void* h; (h = make_()) != nullptr;) held_.push_back(h);
  }
  ~OneFreeSlot() {
    for (void* h : held_) destroy_(h);
  }
  size_t held() const { return held_.size(); }

  // Frees the newest object and answers its (now stale) handle.
  void* FreeOne() {
    void* h = held_.back();
    held_.pop_back();
    destroy_(h);
    return h;
  }

  // Makes and frees objects in the free slot count times, checking each new handle differs
  // from stale; then keeps one more, live.
  void* Reuse(void* stale, int count) {
    for (int i = 0; i < count; ++i) {
      void* h = make_();
      if (!h || h == stale) {
        ADD_FAILURE() << "reuse " << i << ": " << (h ? "stale handle came back" : "no object");
        if (h) destroy_(h);
        return nullptr;
      }
      destroy_(h);
    }
    void* h = make_();
    if (h) held_.push_back(h);
    return h;
  }

 private:
  std::function<void*()> make_;
  std::function<void(void*)> destroy_;
  std::vector<void*> held_;
};

// Reuses the freed slot kReuses times, then once more after skipping 2^24 handle numbers, and
// runs check on the stale handle after each.
void ReuseAndCheck(OneFreeSlot& table, void* stale, const std::function<void(void*)>& check) {
  ASSERT_NE(table.Reuse(stale, kReuses), nullptr);
  {
    SCOPED_TRACE("after 5000 reuses");
    check(stale);
  }
  table.FreeOne();
  Z32WinSkipHandles(1u << 24);
  ASSERT_NE(table.Reuse(stale, 1), nullptr);
  {
    SCOPED_TRACE("after 2^24 more handles");
    check(stale);
  }
}

TEST(StaleHandle, FreedPaletteStaysDead) {
  OneFreeSlot table([] { return static_cast<void*>(CreateGrayPalette(3, nullptr, 7)); },
                    [](void* h) { DeleteObject(static_cast<HPALETTE>(h)); });
  ASSERT_GT(table.held(), 1u);
  HPALETTE stale = static_cast<HPALETTE>(table.FreeOne());
  ReuseAndCheck(table, stale, [](void* h) {
    HPALETTE palette = static_cast<HPALETTE>(h);
    ResetRecorder();
    EXPECT_EQ(zkMiscPalSize(palette), -1);
    EXPECT_EQ(ExpectOneReport(Z32_GROUP_PALETTE, 3, 1, Z32_REASON_BAD_ARGUMENT), "");
    int palettes = Z32WinLivePalettes();
    ResetRecorder();
    EXPECT_EQ(zkMiscPalDuplicate(palette), nullptr);
    EXPECT_EQ(ExpectOneReport(Z32_GROUP_PALETTE, 1, 1, Z32_REASON_BAD_ARGUMENT), "");
    EXPECT_EQ(Z32WinLivePalettes(), palettes);
    WORD count = 0;
    EXPECT_EQ(GetObjectA(palette, sizeof count, &count), 0);
    EXPECT_EQ(DeleteObject(palette), FALSE);
  });
}

TEST(StaleHandle, FreedBlockStaysDead) {
  OneFreeSlot table([] { return static_cast<void*>(GlobalAlloc(GMEM_MOVEABLE, 16)); },
                    [](void* h) { GlobalFree(static_cast<HGLOBAL>(h)); });
  ASSERT_GT(table.held(), 1u);
  HGLOBAL stale = static_cast<HGLOBAL>(table.FreeOne());
  ReuseAndCheck(table, stale, [](void* h) {
    HGLOBAL block = static_cast<HGLOBAL>(h);
    int blocks = Z32WinLiveGlobalBlocks();
    ResetRecorder();
    EXPECT_EQ(zkMiscODuplicateHandle(block), nullptr);
    // A handle that is no block has size 0.
    EXPECT_EQ(ExpectOneReport(Z32_GROUP_MEMORY, 1, 2, Z32_REASON_BAD_ARGUMENT), "");
    EXPECT_EQ(Z32WinLiveGlobalBlocks(), blocks);
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_EQ(GlobalFlags(block), static_cast<UINT>(GMEM_INVALID_HANDLE));
  });
}

TEST(StaleHandle, FreedWindowStaysDead) {
  // Every window made in the slot is visible and away from the screen's corner, so a dialog
  // placed on one of them by mistake lands elsewhere than on the screen.
  auto make = [] {
    RECT rect = {500, 400, 700, 600};
    return static_cast<void*>(Z32WinCreateWindow(&rect, TRUE, nullptr));
  };
  // The dialog is made first and kept, so the table fills behind it.
  void* dialog = make();
  ASSERT_NE(dialog, nullptr);
  {
    OneFreeSlot table(make, [](void* h) { Z32WinDestroyWindow(static_cast<HWND>(h)); });
    ASSERT_GT(table.held(), 1u);
    HWND stale = static_cast<HWND>(table.FreeOne());
    ReuseAndCheck(table, stale, [dialog](void* h) {
      HWND window = static_cast<HWND>(h);
      HWND live = static_cast<HWND>(dialog);
      int moves = Z32WinMoveCount();
      ResetRecorder();
      EXPECT_EQ(zkMiscOMoveDlg2(window, nullptr, Z32_POS_CENTER), FALSE);
      EXPECT_EQ(zkMiscOMoveDlg(window, Z32_POS_CENTER), FALSE);
      EXPECT_EQ(Z32WinMoveCount(), moves);
      // A stale reference is no visible window: the dialog goes to the screen's corner.
      EXPECT_NE(zkMiscOMoveDlg2(live, window, Z32_POS_TOP_LEFT), FALSE);
      RECT rect;
      ASSERT_TRUE(GetWindowRect(live, &rect));
      EXPECT_EQ(rect.left, 0);
      EXPECT_EQ(rect.top, 0);
      EXPECT_EQ(ExpectNoCalls(), "");
      EXPECT_EQ(Z32WinDestroyWindow(window), FALSE);
      EXPECT_EQ(IsWindowVisible(window), FALSE);
    });
  }
  Z32WinDestroyWindow(static_cast<HWND>(dialog));
}

}  // namespace

#endif  // _WIN32
