/*
 * Checks that icons come out in the requested pixel size and that bytes which are no PNG image
 * give an error instead of an icon.
 */
#include "shell/win32/app_icon.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace kelvora::shell {
namespace {

SIZE icon_size(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return SIZE{0, 0};
  BITMAP bitmap{};
  // A monochrome icon has no colour bitmap, only a mask. GetIconInfo hands out copies of both,
  // which the caller must delete.
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return SIZE{bitmap.bmWidth, bitmap.bmHeight};
}

TEST(AppIcon, TheCompiledInPictureGivesTheWindowsIconsAtEverySize) {
  for (int size : {16, 24, 32, 48, 256}) {
    auto icon = app_icon(size);
    ASSERT_TRUE(icon) << size << ": " << icon.error();
    const SIZE made = icon_size(*icon);
    EXPECT_EQ(made.cx, size);
    EXPECT_EQ(made.cy, size);
    DestroyIcon(*icon);
  }
}

TEST(AppIcon, WhatIsNotAPictureIsRefusedWithAReason) {
  auto notPng = icon_from_png("GIF89a not a png", 32);
  ASSERT_FALSE(notPng);
  EXPECT_EQ(notPng.error(), "图标不是 PNG 图像");
  // The eight signature bytes are right here, so the refusal has to come from the content after
  // them.
  auto damaged = icon_from_png(std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'x'), 32);
  EXPECT_FALSE(damaged);
}

}  // namespace
}  // namespace kelvora::shell
