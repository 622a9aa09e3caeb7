// CAtlArray growth and CAtlMap hashing, rehashing and node pooling.
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstdint>
#include <string>

#include "CAtlArray.h"
#include "CAtlMap.h"
#include "CAtlString.h"

// The arrays' and maps' storage sizes, private to the classes.
class CAtlArrayTesting {
public:
    template <typename E, class ETraits>
    static size_t Capacity(const CAtlArray<E, ETraits>& array) {
        return array.GetCapacity();
    }
};

class CAtlMapTesting {
public:
    template <typename K, typename V, class KTraits, class VTraits>
    static unsigned HashTableSize(const CAtlMap<K, V, KTraits, VTraits>& map) {
        return map.GetHashTableSize();
    }
};

namespace {

typedef CAtlMap<CAtlString, CAtlString, CElementTraits<CAtlString>, CElementTraits<CAtlString> > CStringMap;

// Different numbers give different text, so keys collide only in their bins, not in their values.
// Negative numbers work as well: Key(-3) is "key--3".
CAtlString Key(int i) {
    CAtlString s;
    s.Format(L"key-%d", i);
    return s;
}

// ---- CAtlArray

TEST(CAtlArrayTest, CapacitiesOfSmallArrayFollowStepOfFour) {
    CAtlArray<int> array;
    EXPECT_EQ(CAtlArrayTesting::Capacity(array), 0u);
    std::vector<size_t> seen;
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(array.Add(i), static_cast<size_t>(i));
        // Records a capacity only when it changes, so seen gets one entry per reallocation. With
        // the integer division, 37 / 8 = 4 leads to 41, 41 / 8 = 5 to 46 and 57 / 8 = 7 to 64,
        // which holds all 60 elements.
        if (seen.empty() || seen.back() != CAtlArrayTesting::Capacity(array)) seen.push_back(CAtlArrayTesting::Capacity(array));
    }
    // 1 at first, then +4 while under 32 elements, then size / 8.
    const std::vector<size_t> expected = {1, 5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 46, 51, 57, 64};
    EXPECT_EQ(seen, expected);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(array[i], i);
}

struct GrowthCase {
    size_t size;          // elements held when the storage is full
    size_t nextCapacity;  // capacity after one more append
};
// GoogleTest finds this function through the argument's type and prints a failing case with it
// instead of dumping the bytes of the struct.
void PrintTo(const GrowthCase& c, std::ostream* os) { *os << "size " << c.size; }


class CAtlArrayGrowthTest : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(CAtlArrayGrowthTest, FullArrayGrowsByOneEighthWithinFourTo1024) {
    const GrowthCase& c = GetParam();
    CAtlArray<int> array;
    // Reserving on an empty array sets the capacity directly, so a full array of any size can be
    // built without following the growth steps up to it.
    ASSERT_TRUE(array.GrowBuffer(c.size));  // first allocation: exactly the size asked
    ASSERT_EQ(CAtlArrayTesting::Capacity(array), c.size);
    for (size_t i = 0; i < c.size; ++i) array.Add(static_cast<int>(i));
    ASSERT_EQ(CAtlArrayTesting::Capacity(array), c.size);
    array.Add(-1);
    EXPECT_EQ(CAtlArrayTesting::Capacity(array), c.nextCapacity);
    EXPECT_EQ(array.GetCount(), c.size + 1);
    EXPECT_EQ(array[c.size], -1);
    EXPECT_EQ(array[c.size - 1], static_cast<int>(c.size - 1));
}

// The sizes sit on both sides of the two limits. 31 / 8 = 3 is raised to 4, giving 35, while 40 /
// 8 = 5 is used as it is. 8191 / 8 = 1023 is still under the upper limit, 8192 / 8 = 1024 meets
// it, and 50000 / 8 = 6250 is cut to 1024, giving 51024.
INSTANTIATE_TEST_SUITE_P(Steps, CAtlArrayGrowthTest,
                         ::testing::Values(GrowthCase{1, 5}, GrowthCase{31, 35}, GrowthCase{32, 36},
                                           GrowthCase{40, 45}, GrowthCase{1000, 1125},
                                           GrowthCase{8191, 8191 + 1023}, GrowthCase{8192, 8192 + 1024},
                                           GrowthCase{8200, 8200 + 1024}, GrowthCase{50000, 51024}),
                         [](const ::testing::TestParamInfo<GrowthCase>& info) {
                             // GoogleTest needs a distinct name of letters and digits for each
                             // case; the size provides both.
                             return "Size" + std::to_string(info.param.size);
                         });

TEST(CAtlArrayTest, GrowBufferKeepsLargerCapacity) {
    CAtlArray<int> array;
    ASSERT_TRUE(array.GrowBuffer(10));
    // A request below the present capacity succeeds and changes nothing; the storage does not
    // shrink to 3.
    ASSERT_TRUE(array.GrowBuffer(3));
    EXPECT_EQ(CAtlArrayTesting::Capacity(array), 10u);
    EXPECT_TRUE(array.IsEmpty());
}

TEST(CAtlArrayTest, StringsSurviveBytewiseMovesAndRemoveAll) {
    CAtlArray<CAtlString> array;
    CAtlString shared(L"shared");
    // Odd indexes hold copies of one string and even ones their own text, so the many
    // reallocations move both kinds. The last check of the test shows that RemoveAll gave up the
    // array's copies without harming the string held outside.
    for (int i = 0; i < 300; ++i) array.Add(i % 2 ? shared : Key(i));
    ASSERT_EQ(array.GetCount(), 300u);
    for (int i = 0; i < 300; ++i) EXPECT_TRUE(array.GetAt(i) == (i % 2 ? shared : Key(i))) << i;
    array.RemoveAll();
    EXPECT_TRUE(array.IsEmpty());
    // RemoveAll gives the storage back as well as the elements, so the next Add starts again from
    // a null pointer.
    EXPECT_EQ(CAtlArrayTesting::Capacity(array), 0u);
    EXPECT_EQ(array.GetData(), nullptr);
    array.Add(CAtlString(L"again"));
    EXPECT_TRUE(array[0] == L"again");
    EXPECT_TRUE(shared == L"shared");
}

TEST(CAtlArrayTest, AddingAnElementOfTheSameArrayWhileGrowingCopiesItFirst) {
    CAtlArray<CAtlString> array;
    array.Add(CAtlString(L"first element"));
    // The case below depends on a full array: with room to spare, Add would not reallocate and the
    // reference would stay valid.
    ASSERT_EQ(array.GetCount(), CAtlArrayTesting::Capacity(array));
    array.Add(array[0]);  // the storage grows under the reference
    ASSERT_EQ(array.GetCount(), 2u);
    EXPECT_TRUE(array[1] == L"first element");
}

// ---- CAtlMap

TEST(CAtlMapTest, HashIsTimes33PlusCharacter) {
    // Traced for "abc": 97, then 97 * 33 + 98 = 3299, then 3299 * 33 + 99 = 108966.
    EXPECT_EQ(CAtlMapHashKey(CAtlString(L"abc")), 108966u);
    EXPECT_EQ(CAtlMapHashKey(CAtlString()), 0u);
    EXPECT_EQ(CAtlMapHashKey(CAtlString(L"\x00E9")), 0xE9u);
    // Wrapping 32-bit arithmetic over a long key.
    const CAtlString longKey(L'z', 40);
    uint32_t expected = 0;
    for (int i = 0; i < 40; ++i) expected = expected * 33u + 'z';
    EXPECT_EQ(CAtlMapHashKey(longKey), expected);
}

TEST(CAtlMapTest, PrimeTableHoldsSmallestPrimesAboveTheSizes) {
    auto isPrime = [](uint32_t n) {
        if (n < 2) return false;
        for (uint32_t d = 2; d * d <= n; ++d)
            if (n % d == 0) return false;
        return true;
    };
    for (int i = 0; i < 60; ++i) {
        // The sizes grow by the cube root of 2, so they double every three entries. Entry 0 has
        // the bound 16 and holds 17; entry 5 has the bound 50 and holds 53, because 51 and 52 are
        // not prime.
        const uint32_t floorBound = static_cast<uint32_t>(std::floor(std::pow(2.0, 4 + i / 3.0)));
        EXPECT_TRUE(isPrime(s_anPrimes[i])) << i;
        EXPECT_GT(s_anPrimes[i], floorBound) << i;
        for (uint32_t n = floorBound + 1; n < s_anPrimes[i]; ++n) EXPECT_FALSE(isPrime(n)) << i << " " << n;
    }
    EXPECT_EQ(s_anPrimes[0], 17u);
    EXPECT_EQ(s_anPrimes[5], 53u);
    EXPECT_EQ(s_anPrimes[59], 13316089u);
    // The entry after the 60 primes is larger than any other 32-bit value, so a search for the
    // first entry not below a size finds a stopping place.
    EXPECT_EQ(s_anPrimes[60], UINT32_MAX);
}

TEST(CAtlMapTest, PickSize) {
    const struct {
        size_t n;
        // A size that is itself in the table is kept, and one more moves to the next prime: 17
        // stays 17, 18 becomes 23. Beyond the last prime the size is returned unchanged.
        uint32_t bins;
    } cases[] = {{0, 17}, {17, 17}, {18, 23}, {23, 23}, {24, 29}, {52, 53}, {53, 53}, {13316089, 13316089},
                 {13316090, 13316090}};
    for (const auto& c : cases) EXPECT_EQ(CAtlMapPickSize(c.n), c.bins) << c.n;
}

TEST(CAtlMapTest, SeventeenBinsRehashTo53AtThe39thKey) {
    // With 17 bins and a high threshold of 2.25 the limit is 17 * 2.25 = 38.25 elements, so 38
    // keys fit and the 39th forces a rehash. At the optimal load of 0.75, 39 keys ask for 52 bins,
    // and the next prime is 53.
    CStringMap map(17, 0.75f, 0.25f, 2.25f, 10);
    EXPECT_EQ(CAtlMapTesting::HashTableSize(map), 17u);
    for (int i = 0; i < 38; ++i) map.SetAt(Key(i), Key(i + 1000));
    EXPECT_EQ(CAtlMapTesting::HashTableSize(map), 17u);
    EXPECT_EQ(map.GetCount(), 38u);
    map.SetAt(Key(38), Key(1038));
    EXPECT_EQ(CAtlMapTesting::HashTableSize(map), 53u);
    EXPECT_EQ(map.GetCount(), 39u);
    for (int i = 0; i < 39; ++i) {
        CAtlString value;
        ASSERT_TRUE(map.Lookup(Key(i), value)) << i;
        EXPECT_TRUE(value == Key(i + 1000)) << i;
    }
}

TEST(CAtlMapTest, SetAtReplacesValueAndKeepsCount) {
    CStringMap map;
    CStringMap::CNode* first = map.SetAt(CAtlString(L"Language"), CAtlString(L"en"));
    ASSERT_NE(first, nullptr);
    CStringMap::CNode* second = map.SetAt(CAtlString(L"Language"), CAtlString(L"de"));
    // The same node coming back shows that the value was replaced in place, not removed and
    // inserted again.
    EXPECT_EQ(first, second);
    EXPECT_EQ(map.GetCount(), 1u);
    CAtlString value;
    ASSERT_TRUE(map.Lookup(CAtlString(L"Language"), value));
    EXPECT_TRUE(value == L"de");
}

TEST(CAtlMapTest, LookupIsCaseSensitive) {
    CStringMap map;
    map.SetAt(CAtlString(L"Key"), CAtlString(L"v"));
    // Starts with known text to show that a failed Lookup leaves the caller's value alone.
    CAtlString value(L"untouched");
    EXPECT_FALSE(map.Lookup(CAtlString(L"key"), value));
    EXPECT_FALSE(map.Lookup(CAtlString(L"KEY"), value));
    EXPECT_TRUE(value == L"untouched");
    EXPECT_TRUE(map.Lookup(CAtlString(L"Key"), value));
}

TEST(CAtlMapTest, LookupInEmptyMapFails) {
    CStringMap map;
    CAtlString value;
    EXPECT_FALSE(map.Lookup(CAtlString(L"x"), value));
    // Both start with values that differ from the expected ones, so the checks below prove that
    // GetNode fills in hash and bin even when it finds nothing. The bin is 108966 % 17 = 13.
    unsigned bin = 99;
    uint32_t hash = 0;
    CStringMap::CNode* prev = nullptr;
    EXPECT_EQ(map.GetNode(CAtlString(L"abc"), bin, hash, prev), nullptr);
    EXPECT_EQ(hash, 108966u);
    EXPECT_EQ(bin, 108966u % 17u);
}

TEST(CAtlMapTest, RemoveAllThenSetAtAndLookupReuseNothingFreed) {
    CStringMap map;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 105; ++i) map.SetAt(Key(i), Key(-i));
        ASSERT_EQ(map.GetCount(), 105u);
        map.RemoveAll();
        EXPECT_EQ(map.GetCount(), 0u);
        CAtlString value;
        // Between RemoveAll and the next SetAt a lookup has to report a miss and must not reach a
        // freed node.
        EXPECT_FALSE(map.Lookup(Key(3), value));
        // The bin count is kept; the next SetAt allocates fresh bins and nodes.
        map.SetAt(CAtlString(L"after"), CAtlString(L"remove"));
        ASSERT_TRUE(map.Lookup(CAtlString(L"after"), value));
        EXPECT_TRUE(value == L"remove");
        EXPECT_EQ(map.GetCount(), 1u);
        map.RemoveAll();
    }
}

TEST(CAtlMapTest, ManyKeysAllFound) {
    CStringMap map;
    for (int i = 0; i < 2000; ++i) map.SetAt(Key(i), Key(i * 7));
    EXPECT_EQ(map.GetCount(), 2000u);
    // Grown along the prime table, never above the high threshold.
    EXPECT_EQ(CAtlMapPickSize(CAtlMapTesting::HashTableSize(map)), CAtlMapTesting::HashTableSize(map));
    EXPECT_LE(map.GetCount(), static_cast<size_t>(CAtlMapTesting::HashTableSize(map) * 2.25f));
    for (int i = 0; i < 2000; ++i) {
        CAtlString value;
        ASSERT_TRUE(map.Lookup(Key(i), value));
        EXPECT_TRUE(value == Key(i * 7));
    }
}

}  // namespace
