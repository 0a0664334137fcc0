// The bitmap view's two dialogs: the onion-skin settings and the image save. They live apart
// from the view so that the view builds without the dialogs' models; the view's commands
// reach them through the actions registered here.

#include "viewer/bitmap_view.h"
#include "viewer/onion_skin_dialog.h"
#include "viewer/save_image.h"

void ZPBitmapView::Onion_Skin_Options() { EditOnionSkinSettings(&RunOnionSkinDialogZP); }

int32_t ZPBitmapView::Save_Image() { return SaveImageZP(this); }

namespace {

[[maybe_unused]] const bool registered =
    (ZPBitmapView::SetDialogActions([](ZPBitmapView* view) { view->Onion_Skin_Options(); },
                                    [](ZPBitmapView* view) { view->Save_Image(); }),
     true);

}  // namespace
