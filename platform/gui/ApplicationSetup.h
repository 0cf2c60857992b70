#pragma once
// What the program sets up once for its whole GUI, after the QApplication
// exists (GUI thread): Qt's own texts in German, the look of the sort glyph,
// and how long hints stay. Windows made later follow the same settings.

// Loads Qt's German translation (standard dialogs and buttons: the file and
// folder dialogs, context menus of edits); false when it is not installed.
bool LoadGermanQtTranslations();

// The program's style over the platform's: sort glyphs point up for an
// ascending sort and down for a descending one, as on Windows.
void InstallProgramStyle();

// How long a hint stays shown, in milliseconds, for every widget of the
// application, also of windows created later (the application's hint hide
// pause); INT_MAX keeps it until the pointer leaves its control. Until this
// is called, Qt's own duration applies.
void SetHintHidePause(int milliseconds);
int HintHidePause();

// The program body's set-up: the translation and the style.
void InitGuiApplication();
