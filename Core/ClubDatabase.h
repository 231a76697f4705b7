#pragma once
// The club database: every club (by item id) and every behaviour group (by
// the hash of its name), read once at start-up from "data/clubs.xml",
// calibrated by flight simulation where the file holds no calibrated values,
// and read-only afterwards (main thread and golfer AI alike).

#include <cstdint>

class tBall;
class tBehaviourGroup;
class tClub;
class tShotLaunch;

constexpr const char* kClubFile = "data/clubs.xml";
constexpr const char* kClubSaveFile = "data/clubs_new.xml";

// Surface table, club file, aerodynamic tables, then the calibration of every
// club without stored values. False (reported) when the club file cannot be
// read or has no ClubDB root; the database is then empty and lookups give
// none, while the surface and aerodynamic tables are still started.
bool ClubDatabase_Init(const char* clubPath = kClubFile);
// Reads groups and clubs from a club file into the (cleared) database.
bool ClubDatabase_LoadFile(const char* path);
void ClubDatabase_Clear();
tClub* ClubDatabase_GetClub(int32_t itemId);
int ClubDatabase_GetClubCount();
// Clubs in item-id order; null past the end.
tClub* ClubDatabase_GetClubAt(int index);
// None for a name that is not there; the map is never changed by a lookup.
tBehaviourGroup* ClubDatabase_FindBehaviourGroup(const char* name);
void ClubDatabase_AddBehaviourGroup(tBehaviourGroup* group);
// Adds a club the database then owns (tools and tests); replaces a club with
// the same item id.
void ClubDatabase_AddClub(tClub* club);
// Writes every group and every club with all their fields, calibrated values
// and head speeds included, so the written file can replace the club file.
bool ClubDatabase_Save(const char* path = kClubSaveFile);

// Calibration and shaped launches. Returns how many clubs were calibrated.
int ClubDatabase_Calibrate(bool recalibrateAll);
void ClubDatabase_CalibrateMaxVelocity(tClub* club);
// The calling thread's ball for the carry, swing-speed and shape searches.
tBall& ClubDatabase_SearchBall();
float ClubDatabase_FindLaunchSpeedForCarry(const tClub* club, float carry, float spin, float loft);
void ClubDatabase_CalibrateShapePresets(tClub* club);
// False (launch zeroed) when the launch record's club is not in the database.
bool ClubDatabase_LaunchShapedShot(tShotLaunch* launch);
// Flights the preset search may run per shape before it settles for the
// last tilt tried.
constexpr int kClubPresetPasses = 50;
