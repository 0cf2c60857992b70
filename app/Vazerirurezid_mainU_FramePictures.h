#pragma once
// The pictures of the tool bar, the program icon and the splash picture,
// drawn by the program itself.

#include <QPixmap>

#include <string>

// "exit", "read", "clear", "export", "clock", "reorganize", "info"; 20 x 20.
QPixmap ToolbarPicture(const std::string& name);
// The program icon (a clock face over a bar code), size x size.
QPixmap ProgramIconPicture(int size);
// The splash picture, 60 x 100: a hand scanner.
QPixmap SplashPicture();
