// The golf bag with the demo club table: its slots, the club for a distance,
// the computer golfer's choice, the putter on the green and the values it
// keeps the HUD and the animation in step with.

#include "Game/GameFixture.h"

#include "Core/Club.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/HUD/TWHUD.h"
#include "Shared/Components/SHCourseCollisionComponent.h"
#include "Shared/Components/SHCourseInfoComponent.h"

namespace {

// Distances in the game are in centimetres and a yard is 91.44 of them, so 150 yards becomes
// 13716.
constexpr float kYd = 91.44f;

// Gives each test a golfer with a bag filled from the demo clubs. No game or course exists until
// CurrentGolferOnGreen makes them, so the plain selection tests run without the rules that look at
// the ball's lie.
class GolfBagTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        m_golfer = Track(new tTWGolferEntity(tCGHash("TWGolfer00")));
        m_bag = m_golfer->GetGolfBagComponent();
    }
    // Returns 0 for an empty slot, so a missing club shows as a failed comparison and not a null
    // access.
    int32_t ItemAt(int slot) const { return m_bag->GetClub(slot) ? m_bag->GetClub(slot)->GetItemId() : 0; }
    int32_t CurrentItem() const { return m_bag->GetCurrentClub()->GetItemId(); }
    // Makes this golfer the current one, its ball at the pin of brookmoor's
    // hole 1 (on the green beside the cup).
    void CurrentGolferOnGreen()
    {
        // The course has to be loaded first, because the pin position and the surface lookup both
        // come from it.
        LoadCourse("brookmoor");
        m_game = Track(new tTWGameEntity(tCGHash("TWGame")));
        m_game->m_currentGolfer = m_golfer;
        pvector pin;
        ASSERT_TRUE(tSHCourseEntity::Find()->GetPinPosition(&pin, 1));
        m_golfer->GetBallEntity()->PlaceBall(pin + pvector(200.0f, 0.0f, 0.0f), false);
        // Confirms the lie, since the putter checks would mean nothing if the ball, two metres
        // from the pin, were off the green.
        ASSERT_EQ(tSHCourseEntity::Find()->GetCollision()->GetSurfaceAt(m_golfer->GetBallEntity()->GetPosition()),
                  SurfaceId("green"));
    }

    tTWGolferEntity* m_golfer = nullptr;
    tTWGolfBagComponent* m_bag = nullptr;
    // Stays null until CurrentGolferOnGreen is called.
    tTWGameEntity* m_game = nullptr;
};

TEST_F(GolfBagTest, SlotsAsListedAndTheEndsStay)
{
    for (int s = 0; s < tTWGolfBagComponent::kSlots; ++s)
        EXPECT_EQ(ItemAt(s), tTWGolfBagComponent::kSlotItemIds[s]) << s;
    EXPECT_EQ(m_bag->GetCurrentSlot(), 0);
    m_bag->SetDefaultFirstClub();
    // After SetDefaultFirstClub slot 0 holds item 1025.
    EXPECT_EQ(ItemAt(0), 1025);
    m_bag->PreviousClub();
    EXPECT_EQ(m_bag->GetCurrentSlot(), 0);
    m_bag->SelectClub(13);
    m_bag->NextClub();
    // Slot 13 is the last, and stepping past either end stays put and does not wrap round.
    EXPECT_EQ(m_bag->GetCurrentSlot(), 13);
    m_bag->PreviousClub();
    EXPECT_EQ(m_bag->GetCurrentSlot(), 12);
    // A slot number out of range gives the current club, unlike an empty slot in range, which
    // gives null.
    EXPECT_EQ(m_bag->GetClub(99), m_bag->GetCurrentClub());
    EXPECT_NEAR(m_bag->GetClubDistance(), 90.0f * kYd, 1e-2f);
}

TEST_F(GolfBagTest, NearestDistance)
{
    struct tCase {
        float yards;
        const char* lie;
        int32_t item;
    };
    // The lie matters as well as the distance: 20 yards gives the putter, 1000, on the green but
    // 1023 from fairway or rough.
    const tCase cases[] = {{150, "fairway", 1018}, {300, "fairway", 1001}, {20, "green", 1000},
                           {20, "fairway", 1023}, {20, "rough", 1023}};
    for (const tCase& c : cases) {
        m_bag->SelectClubNearestDistance(c.yards * kYd, SurfaceId(c.lie));
        EXPECT_EQ(CurrentItem(), c.item) << c.yards << " yd on " << c.lie;
    }
}

TEST_F(GolfBagTest, ChooseClubForShot)
{
    struct tCase {
        float yards, limitYards;
        const char* lie;
        int32_t item;
    };
    // Arguments are distance, limit and lie. For 210 yards from the tee a limit of 200 gives 1014
    // and one of 205 gives 1013, and 260 yards gives 1001 from the tee but 1013 from rough.
    const tCase cases[] = {
        {60, 200, "sand", 1022},   {30, 200, "green", 1000},  {80, 200, "fairway", 1020},
        {210, 200, "tee", 1014},   {210, 205, "tee", 1013},   {260, 300, "tee", 1001},
        {260, 300, "rough", 1013}, {230, 300, "rough", 1013},
    };
    for (const tCase& c : cases) {
        // Returns a slot and leaves the selection to the caller, so the item is looked up from the
        // result.
        const int slot = m_bag->ChooseClubForShot(c.yards * kYd, c.limitYards * kYd, SurfaceId(c.lie), 0.5f);
        EXPECT_EQ(ItemAt(slot), c.item) << c.yards << " yd, limit " << c.limitYards << ", " << c.lie;
    }
    // A limit of 1e6 is over 10,000 yards and never binds, so the rough alone has to rule out
    // woods and driver, even at 320 yards.
    for (float yards : {150.0f, 200.0f, 230.0f, 280.0f, 320.0f}) {
        const int32_t type = m_bag->GetClub(m_bag->ChooseClubForShot(yards * kYd, 1e6f, SurfaceId("rough"), 1.0f))->GetType();
        EXPECT_NE(type, kClubWood) << yards;
        EXPECT_NE(type, kClubDriver) << yards;
    }
}

TEST_F(GolfBagTest, CurrentGolferOnTheGreenGetsThePutter)
{
    CurrentGolferOnGreen();
    // Asks for slot 5 but ends with the putter, because this golfer is the game's current one and
    // his ball lies on the green.
    m_bag->SelectClub(5);
    EXPECT_EQ(CurrentItem(), 1000);
    EXPECT_EQ(m_golfer->GetAnimationVariable("ClubType"), 3.5f);
    // Green that is also the further rough kind: the club stays.
    tSurface* green = Surface_Get(SurfaceId("green"));
    // This changes the shared surface table, so the flag is cleared again at the end; otherwise
    // later tests would find a green that does not force the putter.
    green->flags |= kSurfaceFringe;
    m_bag->SelectClub(5);
    EXPECT_EQ(CurrentItem(), 1015);
    green->flags &= ~uint32_t(kSurfaceFringe);
}

TEST_F(GolfBagTest, DriverOnATeePegAndTheClubTypeValue)
{
    CurrentGolferOnGreen();
    m_golfer->GetBallEntity()->PlaceBall(pvector(-27000.0f, -10000.0f, 0.0f), true);  // hole 1's tee
    // Starts from shot type 1 so that the change to 3 can be credited to selecting the driver on
    // the tee.
    m_golfer->GetShotComponent()->SetShotType(1);
    m_bag->SelectClub(0);
    EXPECT_EQ(tTWHUDAddonsComponent::GetVars()->GetInt(tTWHUDAddonsComponent::kDriverTee), 1);
    EXPECT_EQ(m_golfer->GetShotComponent()->GetShotType(), 3);
    EXPECT_EQ(m_golfer->GetAnimationVariable("ClubType"), 0.5f);
    // Set back to 1 first, or the check after slot 6 could not tell a kept shot type from one left
    // over from the driver.
    m_golfer->GetShotComponent()->SetShotType(1);
    m_bag->SelectClub(6);
    EXPECT_EQ(tTWHUDAddonsComponent::GetVars()->GetInt(tTWHUDAddonsComponent::kDriverTee), 0);
    EXPECT_EQ(m_golfer->GetShotComponent()->GetShotType(), 1) << "other clubs keep the golfer's shot type";
    EXPECT_EQ(m_golfer->GetAnimationVariable("ClubType"), 1.5f);
    m_bag->SelectClub(11);
    // The animation value rises by one for each club group: 0.5 for slot 0, 1.5 for slot 6, 2.5
    // for slot 11 and 3.5 for the putter.
    EXPECT_EQ(m_golfer->GetAnimationVariable("ClubType"), 2.5f);
    m_bag->SelectClubByItemId(1000);
    EXPECT_EQ(m_golfer->GetAnimationVariable("ClubType"), 3.5f);
    m_bag->SelectClubByItemId(4242);
    EXPECT_EQ(CurrentItem(), 1000) << "an unknown id leaves the slot";
}

TEST_F(GolfBagTest, MissingClubsLeaveEmptySlotsNeverSelected)
{
    ClubDatabase_Clear();
    // These three items belong to slots 1, 7 and 13, which leaves gaps at the start and between
    // them.
    for (int32_t id : {1002, 1017, 1000}) {
        tClub* c = new tClub;
        c->SetItemId(id);
        c->SetType(id == 1000 ? kClubPutter : id == 1002 ? kClubWood : kClubIron);
        c->SetDistance(id == 1000 ? 25.0f : id == 1002 ? 243.0f : 172.0f);
        ClubDatabase_AddClub(c);
    }
    tTWGolferEntity* other = Track(new tTWGolferEntity(tCGHash("TWGolfer01")));
    // Builds a new bag because the fixture's own was filled before the table was replaced.
    tTWGolfBagComponent* bag = new tTWGolfBagComponent(other);
    other->AddComponent(bag);
    EXPECT_EQ(bag->GetClub(0), nullptr);
    EXPECT_EQ(bag->GetCurrentSlot(), 1) << "the first slot with a club";
    bag->SelectClub(0);
    // Selecting an empty slot is ignored, and the steps below jump over the gaps from 1 to 7 to
    // 13.
    EXPECT_EQ(bag->GetCurrentSlot(), 1);
    bag->NextClub();
    EXPECT_EQ(bag->GetCurrentSlot(), 7);
    bag->NextClub();
    EXPECT_EQ(bag->GetCurrentSlot(), 13);
    bag->NextClub();
    EXPECT_EQ(bag->GetCurrentSlot(), 13);
    bag->SelectClubNearestDistance(400.0f * kYd, SurfaceId("fairway"));
    // No club reaches 400 yards, so the longest one, at 243, is taken.
    EXPECT_EQ(bag->GetCurrentSlot(), 1);
    bag->SetDefaultFirstClub();
    EXPECT_EQ(bag->GetClub(0), nullptr) << "no bonus club in this table";
}

}  // namespace
