#pragma once
// The game databases as a whole: the start-up load of the four default
// files and the content list "Data/AvailableDLC.xml", which merges further
// database files and loads asset files into named groups.

// Loads, once per run, the appearance, golfer, course and challenge
// databases in that order; true when all four loaded.
bool GameDB_LoadAll();
// Reads "Data/AvailableDLC.xml" (nothing when it is missing); returns true.
bool GameDB_LoadContentList();
// The same over any content-list file (tests).
bool GameDB_LoadContentListFile(const char* path);

// A file name from a database or the content list that stays inside the
// mounted file systems: not empty, nothing absolute, no drive, no "." or
// ".." piece.
bool GameDB_IsSafeDataPath(const char* path);

// The game main's name for GameDB_LoadAll.
inline bool TWDB_LoadAll()
{
    return GameDB_LoadAll();
}
