#pragma once
// The About box: the program's name, version and what it is for.
class QWidget;

namespace varnel {

// Shows the About box modally over `parent` and returns when it is closed.
void ShowAboutBox(QWidget* parent);

}  // namespace varnel
