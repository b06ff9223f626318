// Places the field, Browse and the output list, which move down by the
// description pane's shift when a description is shown.
#include "ui/window_parts.h"

// The field starts after its label and always ends at x 500.
void LayoutControls(bool withDescription)
{
    const MainControls& c = Controls();
    const int labelWidth = TextWidth(FieldLabel);
    const int s = withDescription ? DescriptionShift : 0;
    MoveWindow(c.TargetField, labelWidth + 25, s + 10, 475 - labelWidth, 25, TRUE);
    MoveWindow(c.Browse, 519, s + 10, 65, 25, TRUE);
    MoveWindow(c.OutputList, 9, s + 65, 575, withDescription ? 125 : 275, TRUE);
}
