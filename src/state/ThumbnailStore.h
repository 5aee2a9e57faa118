#pragma once

// The page thumbnails, as the state sees them: it only ever empties them when
// it drops a project's state. The images themselves belong to the GUI layer,
// which hands the state its store.
class ThumbnailStore {
public:
    virtual ~ThumbnailStore() = default;
    virtual void clearImages() = 0;
};
