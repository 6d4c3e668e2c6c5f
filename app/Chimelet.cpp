// chimelet: plays one sound file once, unseen, and ends when it has been heard.

#include "MyChimeletMain.h"
#include "process.h"
#include "startup.h"

using namespace classes;

int main(int argc, char* argv[]) {
  StartUp(argc, argv);
  Application->OnException = EndAfterError;
  Application->Initialize();
  Application->CreateForm(FormMyChimeletMain);
  Application->Run();
  os::EndProcess(ShutDown());
}
