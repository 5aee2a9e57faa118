#pragma once

// Which face the root view shows, from the php check alone.
enum class ContentFace {
    checkingPHP,  // detection still runs
    workspace,    // php found or installed
    phpInstall,   // detection ended without php
};

ContentFace contentFaceFor(bool phpChecked, bool hasPHP);
