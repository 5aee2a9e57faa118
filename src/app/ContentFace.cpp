/*
 * The php check's two flags pick a face; hasPHP counts only once checked.
 */
#include "app/ContentFace.h"

ContentFace contentFaceFor(bool phpChecked, bool hasPHP)
{
    if (!phpChecked)
        return ContentFace::checkingPHP;
    return hasPHP ? ContentFace::workspace : ContentFace::phpInstall;
}
