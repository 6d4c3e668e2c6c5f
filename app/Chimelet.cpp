// chimelet: plays one sound file once, unseen, and ends when it has been heard.

#include "MyChimeletMain.h"
#include "startup.h"

using namespace platform;

namespace {

// An error that leaves a handler (in practice: the file was refused) is shown
// in the error box; then the program ends with status 1, since nothing more
// will happen.
void EndAfterError(const Exception& error) {
  Application->ShowException(error);
  Application->SetExitCode(1);
  if (FormMyChimeletMain != nullptr) {
    FormMyChimeletMain->Close();
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  StartUp(argc, argv);
  Application->OnException = EndAfterError;
  Application->Initialize();
  Application->CreateForm(FormMyChimeletMain);
  Application->Run();
  return ShutDown();
}
