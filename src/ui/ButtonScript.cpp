/*
 * Maps six button operations without parameters to fixed scene names, so renaming one of those
 * scenes means changing its string here as well.
 */
#include "ui/ButtonScript.h"

#include "platform/World.h"

namespace tether {

void ButtonScript::LoadStage1() {
    GetWorld().LoadScene("Testscene1");
}
void ButtonScript::LoadStage2() {
    GetWorld().LoadScene("Testscene2");
}
void ButtonScript::LoadStage3() {
    GetWorld().LoadScene("Testscene3");
}
void ButtonScript::LoadStage4() {
    GetWorld().LoadScene("Testscene4");
}
void ButtonScript::LoadStage5() {
    GetWorld().LoadScene("Testscene5");
}
void ButtonScript::LoadStage6() {
    GetWorld().LoadScene("Testscene6");
}

}  // namespace tether
