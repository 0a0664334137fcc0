/*
 * Holds the print-film response tables and turns them into the two lookups of a film preview.
 * BuildDataSourceTable maps source code values to log codes, and BuildFilmCurve takes that array,
 * computes a display value for each log code from three film tables, and reads the result back
 * through the array. ExposureWeights and Response do the blending between tables, and all three
 * colours share one normalisation. The build functions keep no state between calls; the tables are
 * constant and the output arrays belong to the caller.
 */
#include "display/film_look.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The print films' responses. The measured rows 0, 10, 20, 30 and 41 are kept as they are;
// the rows between them are interpolated in log space per table and colour, which keeps every
// table rising and the three tables of a film ordered at every row.
constexpr FilmRow kFilm2383T1[kFilmRows] = {
    {0.004f, 0.009f, 0.017f}, {0.0045004f, 0.010279f, 0.018898f},
    {0.0050633f, 0.011741f, 0.021009f}, {0.0056967f, 0.01341f, 0.023355f},
    {0.0064093f, 0.015316f, 0.025963f}, {0.0072111f, 0.017493f, 0.028862f},
    {0.0081132f, 0.019979f, 0.032085f}, {0.0091281f, 0.02282f, 0.035667f},
    {0.01027f, 0.026063f, 0.03965f}, {0.011555f, 0.029768f, 0.044078f},
    {0.013f, 0.034f, 0.049f}, {0.022623f, 0.05487f, 0.077299f},
    {0.039368f, 0.08855f, 0.12194f}, {0.068509f, 0.1429f, 0.19237f},
    {0.11922f, 0.23062f, 0.30346f}, {0.20747f, 0.37218f, 0.47872f},
    {0.36104f, 0.60063f, 0.75519f}, {0.62828f, 0.9693f, 1.1913f},
    {1.0933f, 1.5643f, 1.8794f}, {1.9026f, 2.5245f, 2.9648f},
    {3.311f, 4.074f, 4.677f}, {4.3849f, 5.2725f, 5.8206f},
    {5.8072f, 6.8236f, 7.2439f}, {7.6908f, 8.8311f, 9.0152f},
    {10.185f, 11.429f, 11.22f}, {13.489f, 14.791f, 13.963f},
    {17.864f, 19.143f, 17.378f}, {23.659f, 24.775f, 21.627f},
    {31.332f, 32.063f, 26.915f}, {41.495f, 41.495f, 33.496f},
    {54.954f, 53.703f, 41.687f}, {56.945f, 55.532f, 43.197f},
    {59.008f, 57.424f, 44.762f}, {61.145f, 59.379f, 46.384f},
    {63.36f, 61.402f, 48.064f}, {65.656f, 63.493f, 49.805f},
    {68.034f, 65.656f, 51.609f}, {70.499f, 67.892f, 53.479f},
    {73.053f, 70.204f, 55.417f}, {75.699f, 72.596f, 57.424f},
    {78.441f, 75.068f, 59.504f}, {81.283f, 77.625f, 61.66f},
};
// Row 11 shows the log interpolation: red goes from 0.071 at row 10 to 18.197 at row 20, a factor
// of about 1.7413 a row, and 0.071 × 1.7413 gives 0.12363.
constexpr FilmRow kFilm2383T2[kFilmRows] = {
    {0.005f, 0.011f, 0.019f}, {0.0065193f, 0.014531f, 0.024653f},
    {0.0085002f, 0.019195f, 0.031988f}, {0.011083f, 0.025357f, 0.041506f},
    {0.014451f, 0.033497f, 0.053855f}, {0.018841f, 0.044249f, 0.069878f},
    {0.024566f, 0.058453f, 0.09067f}, {0.032031f, 0.077217f, 0.11765f},
    {0.041764f, 0.102f, 0.15265f}, {0.054454f, 0.13475f, 0.19807f},
    {0.071f, 0.178f, 0.257f}, {0.12363f, 0.28014f, 0.38989f},
    {0.21528f, 0.4409f, 0.59149f}, {0.37487f, 0.6939f, 0.89733f},
    {0.65276f, 1.0921f, 1.3613f}, {1.1367f, 1.7187f, 2.0652f},
    {1.9793f, 2.705f, 3.1331f}, {3.4465f, 4.2572f, 4.7532f},
    {6.0014f, 6.7002f, 7.2109f}, {10.45f, 10.545f, 10.939f},
    {18.197f, 16.596f, 16.596f}, {20.845f, 19.099f, 18.621f},
    {23.878f, 21.979f, 20.893f}, {27.353f, 25.293f, 23.442f},
    {31.333f, 29.107f, 26.303f}, {35.892f, 33.497f, 29.512f},
    {41.115f, 38.548f, 33.113f}, {47.098f, 44.361f, 37.154f},
    {53.951f, 51.05f, 41.687f}, {61.802f, 58.749f, 46.774f},
    {70.795f, 67.608f, 52.481f}, {71.69f, 68.463f, 53.367f},
    {72.596f, 69.328f, 54.268f}, {73.513f, 70.204f, 55.185f},
    {74.442f, 71.091f, 56.117f}, {75.383f, 71.99f, 57.064f},
    {76.336f, 72.9f, 58.028f}, {77.301f, 73.821f, 59.008f},
    {78.277f, 74.754f, 60.004f}, {79.267f, 75.699f, 61.018f},
    {80.269f, 76.656f, 62.048f}, {81.283f, 77.625f, 63.096f},
};
// The last stretch, rows 30 to 41, has eleven steps where the others have ten. Red rises there
// from 77.625 to 83.176, about 1.0063 a row.
constexpr FilmRow kFilm2383T3[kFilmRows] = {
    {0.007f, 0.021f, 0.032f}, {0.011056f, 0.031623f, 0.047713f},
    {0.017461f, 0.047619f, 0.071143f}, {0.027577f, 0.071707f, 0.10608f},
    {0.043555f, 0.10798f, 0.15816f}, {0.06879f, 0.1626f, 0.23583f},
    {0.10864f, 0.24485f, 0.35163f}, {0.17159f, 0.36871f, 0.5243f},
    {0.271f, 0.55522f, 0.78175f}, {0.42802f, 0.83607f, 1.1656f},
    {0.676f, 1.259f, 1.738f}, {1.0232f, 1.7743f, 2.3391f},
    {1.5487f, 2.5005f, 3.148f}, {2.344f, 3.5239f, 4.2368f},
    {3.5479f, 4.9661f, 5.702f}, {5.37f, 6.9987f, 7.674f},
    {8.1279f, 9.8631f, 10.328f}, {12.302f, 13.9f, 13.9f},
    {18.62f, 19.589f, 18.707f}, {28.184f, 27.606f, 25.177f},
    {42.658f, 38.905f, 33.884f}, {45.29f, 41.496f, 35.727f},
    {48.084f, 44.259f, 37.67f}, {51.051f, 47.207f, 39.719f},
    {54.2f, 50.35f, 41.879f}, {57.544f, 53.704f, 44.157f},
    {61.094f, 57.28f, 46.558f}, {64.864f, 61.094f, 49.091f},
    {68.865f, 65.163f, 51.761f}, {73.114f, 69.502f, 54.576f},
    {77.625f, 74.131f, 57.544f}, {78.114f, 74.598f, 58.149f},
    {78.606f, 75.068f, 58.761f}, {79.101f, 75.541f, 59.379f},
    {79.599f, 76.017f, 60.004f}, {80.101f, 76.496f, 60.635f},
    {80.605f, 76.978f, 61.273f}, {81.113f, 77.462f, 61.918f},
    {81.624f, 77.95f, 62.569f}, {82.138f, 78.442f, 63.228f},
    {82.655f, 78.936f, 63.893f}, {83.176f, 79.433f, 64.565f},
};
// Row 0 is 0.001 in all colours here and in T2, so with every exposure from 1 to 2 the common low
// of BuildFilmCurve is about 0.001.
constexpr FilmRow kFilm2393T1[kFilmRows] = {
    {0.001f, 0.001f, 0.001f}, {0.0010718f, 0.0011746f, 0.0012821f},
    {0.0011487f, 0.0013797f, 0.0016438f}, {0.0012311f, 0.0016207f, 0.0021074f},
    {0.0013195f, 0.0019037f, 0.0027019f}, {0.0014142f, 0.0022361f, 0.0034641f},
    {0.0015157f, 0.0026265f, 0.0044413f}, {0.0016245f, 0.0030852f, 0.0056941f},
    {0.0017411f, 0.0036239f, 0.0073004f}, {0.0018661f, 0.0042567f, 0.0093597f},
    {0.002f, 0.005f, 0.012f}, {0.00381f, 0.0091005f, 0.021392f},
    {0.0072582f, 0.016564f, 0.038136f}, {0.013827f, 0.030148f, 0.067985f},
    {0.026341f, 0.054873f, 0.1212f}, {0.05018f, 0.099875f, 0.21606f},
    {0.095593f, 0.18178f, 0.38516f}, {0.18211f, 0.33087f, 0.68662f},
    {0.34692f, 0.60221f, 1.224f}, {0.66089f, 1.0961f, 2.1821f},
    {1.259f, 1.995f, 3.89f}, {1.7825f, 2.7224f, 4.9086f},
    {2.5236f, 3.715f, 6.1938f}, {3.5729f, 5.0694f, 7.8157f},
    {5.0584f, 6.9177f, 9.8621f}, {7.1616f, 9.44f, 12.444f},
    {10.139f, 12.882f, 15.703f}, {14.355f, 17.578f, 19.815f},
    {20.324f, 23.988f, 25.003f}, {28.774f, 32.733f, 31.55f},
    {40.738f, 44.668f, 39.811f}, {42.837f, 46.822f, 41.426f},
    {45.044f, 49.08f, 43.107f}, {47.365f, 51.447f, 44.856f},
    {49.805f, 53.928f, 46.676f}, {52.371f, 56.529f, 48.57f},
    {55.069f, 59.255f, 50.541f}, {57.907f, 62.112f, 52.591f},
    {60.89f, 65.108f, 54.725f}, {64.027f, 68.248f, 56.945f},
    {67.326f, 71.539f, 59.256f}, {70.795f, 74.989f, 61.66f},
};
constexpr FilmRow kFilm2393T2[kFilmRows] = {
    {0.001f, 0.001f, 0.001f}, {0.0013351f, 0.0014902f, 0.0016449f},
    {0.0017826f, 0.0022206f, 0.0027057f}, {0.00238f, 0.0033092f, 0.0044505f},
    {0.0031777f, 0.0049313f, 0.0073206f}, {0.0042426f, 0.0073485f, 0.012042f},
    {0.0056645f, 0.010951f, 0.019807f}, {0.0075629f, 0.016318f, 0.03258f},
    {0.010098f, 0.024317f, 0.053591f}, {0.013482f, 0.036237f, 0.088152f},
    {0.018f, 0.054f, 0.145f}, {0.034574f, 0.09229f, 0.2308f},
    {0.066408f, 0.15773f, 0.36736f}, {0.12755f, 0.26958f, 0.58474f},
    {0.245f, 0.46073f, 0.93073f}, {0.47059f, 0.78742f, 1.4815f},
    {0.90389f, 1.3458f, 2.3581f}, {1.7362f, 2.3f, 3.7533f},
    {3.3348f, 3.9309f, 5.9742f}, {6.4053f, 6.7182f, 9.5093f},
    {12.303f, 11.482f, 15.136f}, {14.421f, 13.615f, 17.14f},
    {16.905f, 16.144f, 19.409f}, {19.816f, 19.143f, 21.979f},
    {23.228f, 22.699f, 24.889f}, {27.227f, 26.916f, 28.184f},
    {31.916f, 31.916f, 31.916f}, {37.411f, 37.845f, 36.141f},
    {43.853f, 44.875f, 40.926f}, {51.405f, 53.211f, 46.345f},
    {60.256f, 63.096f, 52.481f}, {61.209f, 64.207f, 53.294f},
    {62.178f, 65.338f, 54.119f}, {63.162f, 66.489f, 54.957f},
    {64.161f, 67.659f, 55.807f}, {65.176f, 68.851f, 56.671f},
    {66.208f, 70.064f, 57.549f}, {67.255f, 71.297f, 58.44f},
    {68.319f, 72.553f, 59.345f}, {69.4f, 73.831f, 60.263f},
    {70.499f, 75.131f, 61.197f}, {71.614f, 76.454f, 62.144f},
};
constexpr FilmRow kFilm2393T3[kFilmRows] = {
    {0.002f, 0.003f, 0.005f}, {0.0033727f, 0.0051337f, 0.0084932f},
    {0.0056876f, 0.008785f, 0.014427f}, {0.0095914f, 0.015033f, 0.024506f},
    {0.016175f, 0.025726f, 0.041628f}, {0.027276f, 0.044023f, 0.070711f},
    {0.045998f, 0.075333f, 0.12011f}, {0.077569f, 0.12891f, 0.20403f},
    {0.13081f, 0.2206f, 0.34657f}, {0.22059f, 0.3775f, 0.5887f},
    {0.372f, 0.646f, 1.0f}, {0.5841f, 0.95326f, 1.4028f},
    {0.91714f, 1.4067f, 1.9679f}, {1.4401f, 2.0757f, 2.7606f},
    {2.2611f, 3.063f, 3.8726f}, {3.5503f, 4.5198f, 5.4325f},
    {5.5746f, 6.6695f, 7.6208f}, {8.753f, 9.8417f, 10.691f},
    {13.744f, 14.523f, 14.997f}, {21.58f, 21.43f, 21.038f},
    {33.884f, 31.623f, 29.512f}, {36.307f, 34.277f, 31.477f},
    {38.904f, 37.154f, 33.574f}, {41.687f, 40.272f, 35.81f},
    {44.668f, 43.652f, 38.194f}, {47.863f, 47.315f, 40.738f},
    {51.286f, 51.286f, 43.451f}, {54.954f, 55.591f, 46.345f},
    {58.884f, 60.256f, 49.431f}, {63.095f, 65.313f, 52.723f},
    {67.608f, 70.795f, 56.234f}, {68.091f, 71.33f, 56.754f},
    {68.577f, 71.87f, 57.279f}, {69.067f, 72.414f, 57.809f},
    {69.56f, 72.961f, 58.344f}, {70.057f, 73.513f, 58.884f},
    {70.558f, 74.069f, 59.429f}, {71.062f, 74.629f, 59.979f},
    {71.569f, 75.194f, 60.534f}, {72.081f, 75.763f, 61.094f},
    {72.595f, 76.336f, 61.659f}, {73.114f, 76.913f, 62.23f},
};

// Indexed by film, then by table in the order T1, T2, T3. The film order must match
// GetPrintFilmName, and the table order must match w1, w2, w3 of Weights.
constexpr const FilmRow* kFilms[kPrintFilms][3] = {
    {kFilm2383T1, kFilm2383T2, kFilm2383T3},
    {kFilm2393T1, kFilm2393T2, kFilm2393T3},
};

// 1 / 2.2 in single precision.
constexpr double kDisplayPower = 0.45454543828964233;
// The log code of reference white (685 / 1023).
constexpr double kReferenceWhite = 0.6695992179863147;
// (685 − 95) × 2.046 / (1023 × 0.6): the log span between reference black and white.
constexpr double kLogSpan = 1.9666666666666668;

// The three tables' weights for one colour's exposure + 1.
struct Weights {
  // None is negative, they add up to 1 and at least one is 0, so a blend of rising tables rises
  // too.
  double w1, w2, w3;
};

// 1 selects T2 alone, 2 selects T1 and 0 selects T3. For example 1.25 gives 0.25 of T1 and 0.75 of
// T2, while 0.4 gives 0.4 of T2 and 0.6 of T3.
Weights ExposureWeights(double e) {
  // A script may carry any number: the weights stay a blend of neighbouring tables.
  e = std::isnan(e) ? 1.0 : std::clamp(e, 0.0, 2.0);
  // NaN has to be replaced before this point: clamp passes it through, the comparison would be
  // false and two of the weights would become NaN.
  if (e < 1.0)
    return {0.0, e, 1.0 - e};
  return {e - 1.0, 2.0 - e, 0.0};
}

double Response(const FilmRow* t1, const FilmRow* t2, const FilmRow* t3, const Weights& w,
                int32_t row, int32_t c) {
  // All three tables are read even where a weight is 0, so each pointer must be valid and hold
  // this row.
  return w.w1 * t1[row].rgb[c] + w.w2 * t2[row].rgb[c] + w.w3 * t3[row].rgb[c];
}

}  // namespace

// The pointer refers to constant static storage, so it stays valid and is not to be freed. A table
// index outside 0..2 also gives null, which must be caught before BuildFilmCurve, as that reads
// its tables unchecked.
const FilmRow* GetPrintFilmTable(int32_t film, int32_t table) {
  if (film < 0 || film >= kPrintFilms || table < 0 || table > 2)
    return nullptr;
  return kFilms[film][table];
}

const char* GetPrintFilmName(int32_t film) {
  switch (film) {
    case 0: return "2383";
    case 1: return "2393";
    default: return nullptr;
  }
}

void BuildDataSourceTable(int32_t dataSource, int32_t count, uint16_t* table) {
  const int32_t n = std::clamp(count, 0, kFilmMaxCount);
  // Log values already are log codes, so the table is the identity.
  if (dataSource == kFilmSourceLog) {
    for (int32_t i = 0; i <= n; ++i)
      table[i] = static_cast<uint16_t>(i);
    return;
  }
  const double a = dataSource == kFilmSourceVideo ? 0.45 : 1.0;
  // The relative level that source code 0 stands for. The exponent a appears here and is divided
  // out again below, so Linear and Video share the same end points: with count 1023, code 0
  // becomes 95 and code 1023 becomes 685.
  const double c = std::pow(10.0, -kLogSpan * a);
  const double gain = n / (1.0 - c);
  // With these two, (i + offset) / gain runs from c at i = 0 to 1 at i = n, so the logarithm never
  // meets 0 for a positive count.
  const double offset = gain - n;
  for (int32_t i = 0; i <= n; ++i) {
    // For count 1023 and Linear, gain is about 1034.17 and offset 11.17. Code 512 then gives a
    // ratio of 0.5059, whose log10 is −0.296, and the result is about 596.2, stored as 596.
    double e = n * (0.6 * std::log10((i + offset) / gain) / (a * 2.046) + kReferenceWhite);
    // Written as a negation so that NaN is caught as well: a count of 0 makes the ratio 0 / 0, and
    // the single entry becomes 0.
    if (!(e > 0.0))
      e = 0.0;
    table[i] = static_cast<uint16_t>(std::min(std::floor(e + 0.5), static_cast<double>(n)));
  }
}

void BuildFilmCurve(const FilmRow* t1, const FilmRow* t2, const FilmRow* t3, double exposureRed,
                    double exposureGreen, double exposureBlue, int32_t rows, uint16_t* curve,
                    int32_t count, int32_t channel, const uint16_t* dataSource) {
  // At least 1, because step divides by n.
  const int32_t n = std::clamp(count, 1, kFilmMaxCount);
  // At least two rows, so there is a pair to interpolate between, and no more than the film tables
  // hold.
  const int32_t r = std::clamp(rows, 2, kFilmRows);
  const int32_t ch = std::clamp(channel, 0, 2);
  // All three are needed although one channel is written, since each may set the common range. A
  // change of one colour's exposure can therefore alter the curves of the other two.
  const Weights weights[3] = {ExposureWeights(exposureRed), ExposureWeights(exposureGreen),
                              ExposureWeights(exposureBlue)};

  // The normalisation is common to the three channels, so that their balance shows.
  double low = Response(t1, t2, t3, weights[0], 0, 0);
  double high = Response(t1, t2, t3, weights[0], r - 1, 0);
  for (int32_t c = 1; c < 3; ++c) {
    // The end rows suffice because the blended responses rise. With film 2393 and all exposures at
    // 1, green has the highest last row, 76.454, so the top log code shows as 248, 255, 232 rather
    // than neutral white.
    low = std::min(low, Response(t1, t2, t3, weights[c], 0, c));
    high = std::max(high, Response(t1, t2, t3, weights[c], r - 1, c));
  }
  const double span = high - low;

  const Weights& w = weights[ch];
  // Indexed by log code, whereas curve is indexed by source code; the last loop joins the two.
  std::vector<uint16_t> response(static_cast<size_t>(n) + 1);
  const float step = static_cast<float>(r - 1) / static_cast<float>(n);
  for (int32_t i = 0; i <= n; ++i) {
    // Spreads the log codes 0..n evenly over rows 0..r − 1. With n = 1023 and 42 rows, code 685
    // falls at x = 27.45, between rows 27 and 28.
    const float x = static_cast<float>(i) * step;
    const int32_t k = std::min(static_cast<int32_t>(x), r - 1);
    const float f = x - static_cast<float>(k);
    double v = Response(t1, t2, t3, w, k, ch);
    // The last row has no successor to read, so its value is taken as it is.
    if (k < r - 1)
      v = (1.0 - f) * v + f * Response(t1, t2, t3, w, k + 1, ch);
    // A flat response has no range to divide by and becomes 0.
    double base = span > 0.0 ? (v - low) / span : 0.0;
    base = std::isnan(base) ? 0.0 : std::clamp(base, 0.0, 1.0);
    // Adding 0.5 before the truncation rounds to nearest, and base within 0..1 keeps the result
    // within 255. For red of film 2383 with all exposures at 1, code 685 has v of about 50.21 and
    // base 0.618, which gives 205.
    response[i] = static_cast<uint16_t>(std::pow(base, kDisplayPower) * 255.0 + 0.5);
  }
  for (int32_t j = 0; j <= n; ++j)
    curve[j] = response[std::min<int32_t>(dataSource[j], n)];
}
