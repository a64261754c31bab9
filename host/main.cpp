// The program: the application starts from its bundle (see MainMenu.interface and
// Info.plist next to the program).
#include "platform/application.h"

int main(int argc, char** argv) {
  platform::NSApplicationMain(argc, argv);
  return 0;
}
