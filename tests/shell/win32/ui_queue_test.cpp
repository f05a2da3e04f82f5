#include "shell/win32/ui_queue.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kelvora::shell {
namespace {

constexpr UINT kWake = WM_APP + 7;

// A message-only window whose procedure drains the queue, as the real window's does.
class QueueWindow {
 public:
  QueueWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM w, LPARAM l) -> LRESULT {
      auto* owner = reinterpret_cast<UiQueue*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (message == kWake && owner) {
        owner->drain();
        return 0;
      }
      return DefWindowProcW(window, message, w, l);
    };
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KelvoraQueueTest";
    RegisterClassW(&windowClass);
    hwnd = CreateWindowExW(0, L"KelvoraQueueTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           windowClass.hInstance, nullptr);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&queue));
  }
  ~QueueWindow() { DestroyWindow(hwnd); }

  // Runs the thread's message loop until `done` holds or five seconds pass.
  static bool pump_until(const std::function<bool()>& done) {
    const DWORD until = GetTickCount() + 5000;
    while (!done()) {
      if (GetTickCount() > until) return false;
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      Sleep(1);
    }
    return true;
  }

  UiQueue queue{kWake};
  HWND hwnd = nullptr;
};

TEST(UiQueue, WorkFromOtherThreadsRunsOnTheWindowsThreadInPostingOrder) {
  QueueWindow w;
  ASSERT_NE(w.hwnd, nullptr);
  // Work posted before the window exists waits for it.
  std::vector<int> order;
  w.queue.post([&] { order.push_back(0); });
  w.queue.attach(w.hwnd);

  const DWORD uiThread = GetCurrentThreadId();
  std::atomic<bool> offThread{false};
  std::thread producer([&] {
    for (int i = 1; i <= 500; ++i) {
      w.queue.post([&, i] {
        if (GetCurrentThreadId() != uiThread) offThread = true;
        order.push_back(i);
      });
    }
  });
  producer.join();
  ASSERT_TRUE(QueueWindow::pump_until([&] { return order.size() == 501; }));
  EXPECT_FALSE(offThread);
  for (int i = 0; i <= 500; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

// A piece of work that runs a loop of its own (the save dialog) does not hold up the work
// posted meanwhile, and nothing overtakes what was queued before it.
TEST(UiQueue, WorkPostedDuringANestedLoopRunsThereStillInOrder) {
  QueueWindow w;
  ASSERT_NE(w.hwnd, nullptr);
  w.queue.attach(w.hwnd);
  std::vector<std::string> order;
  std::atomic<bool> dialogOpen{false};
  w.queue.post([&] {
    order.push_back("dialog opens");
    dialogOpen = true;
    std::thread([&] { w.queue.post([&] { order.push_back("event during the dialog"); }); }).join();
    // The dialog's own loop: it ends once the event arrived through it.
    EXPECT_TRUE(QueueWindow::pump_until([&] { return order.size() >= 3; }));
    order.push_back("dialog closes");
  });
  w.queue.post([&] { order.push_back("queued behind the dialog"); });
  ASSERT_TRUE(QueueWindow::pump_until([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<std::string>{"dialog opens", "queued behind the dialog",
                                             "event during the dialog", "dialog closes"}));
}

}  // namespace
}  // namespace kelvora::shell
