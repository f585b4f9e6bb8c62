// Start-up: the main window first, then the hidden progress window, then the
// event loop until the main window is closed.
#include <QApplication>

#include "ui/Stato.h"
#include "ui/ZavUnit.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setFont(zav::WindowFont());

  zav::TForm1 Form1;
  zav::TForm2 Form2(Form1);
  Form1.Form2 = &Form2;

  Form1.show();
  return QApplication::exec();
}
