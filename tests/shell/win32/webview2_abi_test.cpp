// The window calls the runtime through tables of function pointers; a method declared one
// place off calls a different function. Each method the window calls sits in the slot the
// runtime's published interface gives it (IUnknown's three come first).
#include "shell/win32/webview2_abi.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace kelvora::shell::wv2 {
namespace {

// GCC's pointer to a virtual member holds 1 + the method's byte offset in the table.
template <class Member>
std::size_t slot(Member member) {
  // A member pointer is two words here, the function or table offset and an adjustment to this.
  // The build stops where that layout does not hold.
  static_assert(sizeof(Member) == 2 * sizeof(void*));
  std::uintptr_t raw = 0;
  // Only the first word is copied, the one with the table offset.
  std::memcpy(&raw, &member, sizeof raw);
  // Table offsets are multiples of the pointer size, so the added 1 is what remains after the
  // division.
  EXPECT_EQ(raw % sizeof(void*), 1u) << "not a virtual member";
  // With 8-byte pointers slot 4 is held as 33, and (33 - 1) / 8 gives 4 again.
  return (raw - 1) / sizeof(void*);
}

// Slots count from 0, so an interface's first own method is 3. Adding, removing or moving a
// declaration shifts those after it, which is why methods the window does not call must keep their
// place in the header too.
TEST(WebView2Abi, EveryCalledMethodSitsInItsPublishedSlot) {
  EXPECT_EQ(slot(&ICoreWebView2Environment::CreateCoreWebView2Controller), 3u);
  EXPECT_EQ(slot(&ICoreWebView2Environment::CreateWebResourceResponse), 4u);

  // A property's getter and setter each take a slot, getter first, so put_IsVisible follows its
  // getter in slot 3.
  EXPECT_EQ(slot(&ICoreWebView2Controller::put_IsVisible), 4u);
  EXPECT_EQ(slot(&ICoreWebView2Controller::put_Bounds), 6u);
  EXPECT_EQ(slot(&ICoreWebView2Controller::MoveFocus), 12u);
  EXPECT_EQ(slot(&ICoreWebView2Controller::NotifyParentWindowPositionChanged), 23u);
  EXPECT_EQ(slot(&ICoreWebView2Controller::Close), 24u);
  EXPECT_EQ(slot(&ICoreWebView2Controller::get_CoreWebView2), 25u);
  // A derived interface continues its base's table: the base ends at 25, the getter takes 26 and
  // this setter 27.
  EXPECT_EQ(slot(&ICoreWebView2Controller2::put_DefaultBackgroundColor), 27u);

  EXPECT_EQ(slot(&ICoreWebView2Settings::put_IsStatusBarEnabled), 10u);
  EXPECT_EQ(slot(&ICoreWebView2Settings::put_AreDevToolsEnabled), 12u);
  EXPECT_EQ(slot(&ICoreWebView2Settings::put_AreDefaultContextMenusEnabled), 14u);
  EXPECT_EQ(slot(&ICoreWebView2Settings::put_AreHostObjectsAllowed), 16u);
  EXPECT_EQ(slot(&ICoreWebView2Settings::put_IsZoomControlEnabled), 18u);
  // The base settings fill slots 3 to 20 and the second version adds 21 and 22, so the third
  // version's getter and setter are 23 and 24.
  EXPECT_EQ(slot(&ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled), 24u);

  EXPECT_EQ(slot(&ICoreWebView2::get_Settings), 3u);
  EXPECT_EQ(slot(&ICoreWebView2::Navigate), 5u);
  // Each event takes two slots, one to add a handler and the next to remove it.
  EXPECT_EQ(slot(&ICoreWebView2::add_NavigationStarting), 7u);
  EXPECT_EQ(slot(&ICoreWebView2::add_FrameNavigationStarting), 17u);
  EXPECT_EQ(slot(&ICoreWebView2::PostWebMessageAsJson), 32u);
  EXPECT_EQ(slot(&ICoreWebView2::add_WebMessageReceived), 34u);
  EXPECT_EQ(slot(&ICoreWebView2::add_NewWindowRequested), 44u);
  EXPECT_EQ(slot(&ICoreWebView2::add_WebResourceRequested), 55u);
  EXPECT_EQ(slot(&ICoreWebView2::AddWebResourceRequestedFilter), 57u);
  // ICoreWebView2 has 58 methods, ICoreWebView2_2 7 and ICoreWebView2_3 5.
  EXPECT_EQ(slot(&ICoreWebView2_4::add_DownloadStarting), 3u + 58 + 7 + 5 + 2);

  EXPECT_EQ(slot(&ICoreWebView2WebMessageReceivedEventArgs::get_Source), 3u);
  EXPECT_EQ(slot(&ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson), 4u);
  EXPECT_EQ(slot(&ICoreWebView2WebResourceRequestedEventArgs::get_Request), 3u);
  EXPECT_EQ(slot(&ICoreWebView2WebResourceRequestedEventArgs::put_Response), 5u);
  EXPECT_EQ(slot(&ICoreWebView2WebResourceRequestedEventArgs::GetDeferral), 6u);
  EXPECT_EQ(slot(&ICoreWebView2WebResourceRequest::get_Uri), 3u);
  EXPECT_EQ(slot(&ICoreWebView2NavigationStartingEventArgs::get_Uri), 3u);
  EXPECT_EQ(slot(&ICoreWebView2NavigationStartingEventArgs::put_Cancel), 8u);
  EXPECT_EQ(slot(&ICoreWebView2NewWindowRequestedEventArgs::put_Handled), 6u);
  EXPECT_EQ(slot(&ICoreWebView2DownloadStartingEventArgs::put_Cancel), 5u);
  EXPECT_EQ(slot(&ICoreWebView2Deferral::Complete), 3u);

  // These calls run the other way: the runtime calls Invoke on the window's own objects, so it has
  // to come right after IUnknown's three methods.
  EXPECT_EQ(slot(&ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::Invoke), 3u);
  EXPECT_EQ(slot(&ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::Invoke), 3u);
  EXPECT_EQ(slot(&ICoreWebView2WebMessageReceivedEventHandler::Invoke), 3u);
  EXPECT_EQ(slot(&ICoreWebView2WebResourceRequestedEventHandler::Invoke), 3u);
  EXPECT_EQ(slot(&ICoreWebView2NavigationStartingEventHandler::Invoke), 3u);
  EXPECT_EQ(slot(&ICoreWebView2NewWindowRequestedEventHandler::Invoke), 3u);
  EXPECT_EQ(slot(&ICoreWebView2DownloadStartingEventHandler::Invoke), 3u);
}

// Size decides how an argument passed by value is handed over, so a wrong one would garble the
// call. The two enumerations must stay 32 bits wide.
TEST(WebView2Abi, ValuesPassedByValueHaveTheRuntimesLayout) {
  EXPECT_EQ(sizeof(Color), 4u);
  EXPECT_EQ(sizeof(EventToken), 8u);
  EXPECT_EQ(sizeof(WebResourceContext), 4u);
  EXPECT_EQ(sizeof(MoveFocusReason), 4u);
}

}  // namespace
}  // namespace kelvora::shell::wv2
