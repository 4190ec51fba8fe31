// The vectorised inverse DCT, written once over a vector type. Included inside an anonymous
// namespace by idct_sse2.cpp and idct_avx2.cpp, after the vector operations it runs on: the
// shared 128-bit wrapper (simd128.inl, one block per vector) and, in the AVX2 file, a 256-bit
// one (two blocks, one per 128-bit lane). The constants are those of idct_constants.h.
//
// Lanes hold 16-bit values; the products are formed with the multiply-add instruction, so a
// multiplication by a constant sees the operand's low 16 bits as a signed value: exactly the
// reduction the column pass prescribes. Sums of two such products always fit 32 bits; the other
// sums wrap in 32-bit lanes as the scalar transform's do.
//
// Two preconditions make the 16-bit lanes exact; a block that fails either is handed to the
// scalar transform:
//  - every dequantised DC-row value lies in -2^18 .. 2^18 - 1, so that the butterfly of a
//    column without AC terms gives the column shortcut's dc × q × 4 (dc × q << 13 must not wrap);
//  - every value the column pass leaves lies in -8192 .. 8191, so that the row pass, which does
//    not reduce its operands, neither loses bits in 16-bit lanes nor wraps (its shortcut then
//    equals its butterfly as well).
// Valid camera frames always meet both.

template <class Ops>
struct IdctSimd {
    using V = typename Ops::V;

    // A multiply-add constant: pairs (x, y) interleaved by unpack become x × a + y × b.
    static V k(int a, int b) {
        return Ops::set1_32(static_cast<int>((static_cast<std::uint32_t>(b) << 16) |
                                             (static_cast<std::uint32_t>(a) & 0xFFFFu)));
    }

    template <bool High>
    static V unpack(V a, V b) {
        if constexpr (High) {
            return Ops::unpackhi16(a, b);
        } else {
            return Ops::unpacklo16(a, b);
        }
    }

    // Full 32-bit products of signed coefficients and unsigned quantisation values.
    static void product32(V c, V q, V& lo, V& hi) {
        const V low = Ops::mullo16(c, q);
        // The signed high half treats q >= 32768 as q - 65536; add c back for those.
        const V high = Ops::add16(Ops::mulhi16(c, q), Ops::and_(c, Ops::template srai16<15>(q)));
        lo = Ops::unpacklo16(low, high);
        hi = Ops::unpackhi16(low, high);
    }

    static V outOfRange18(V x) {
        return Ops::xor_(Ops::template srai32<18>(x), Ops::template srai32<31>(x));
    }

    static void transpose(V r[8]) {
        const V a0 = Ops::unpacklo16(r[0], r[1]);
        const V a1 = Ops::unpackhi16(r[0], r[1]);
        const V a2 = Ops::unpacklo16(r[2], r[3]);
        const V a3 = Ops::unpackhi16(r[2], r[3]);
        const V a4 = Ops::unpacklo16(r[4], r[5]);
        const V a5 = Ops::unpackhi16(r[4], r[5]);
        const V a6 = Ops::unpacklo16(r[6], r[7]);
        const V a7 = Ops::unpackhi16(r[6], r[7]);
        const V b0 = Ops::unpacklo32(a0, a2);
        const V b1 = Ops::unpackhi32(a0, a2);
        const V b2 = Ops::unpacklo32(a1, a3);
        const V b3 = Ops::unpackhi32(a1, a3);
        const V b4 = Ops::unpacklo32(a4, a6);
        const V b5 = Ops::unpackhi32(a4, a6);
        const V b6 = Ops::unpacklo32(a5, a7);
        const V b7 = Ops::unpackhi32(a5, a7);
        r[0] = Ops::unpacklo64(b0, b4);
        r[1] = Ops::unpackhi64(b0, b4);
        r[2] = Ops::unpacklo64(b1, b5);
        r[3] = Ops::unpackhi64(b1, b5);
        r[4] = Ops::unpacklo64(b2, b6);
        r[5] = Ops::unpackhi64(b2, b6);
        r[6] = Ops::unpacklo64(b3, b7);
        r[7] = Ops::unpackhi64(b3, b7);
    }

    // The odd part of one half: inputs at positions 7, 5, 3, 1 (t0..t3) with their shared sums;
    // outputs the four odd terms as 32-bit values.
    template <bool High>
    static void oddPart(V t0, V t1, V t2, V t3, V z1, V z2, V z3, V z4, V z5, V o[4]) {
        const V p = Ops::madd(unpack<High>(z3, z5), k(-kFix1_961570560, kFix1_175875602));
        const V q = Ops::madd(unpack<High>(z4, z5), k(-kFix0_390180644, kFix1_175875602));
        o[0] = Ops::add32(Ops::madd(unpack<High>(t0, z1), k(kFix0_298631336, -kFix0_899976223)), p);
        o[1] = Ops::add32(Ops::madd(unpack<High>(t1, z2), k(kFix2_053119869, -kFix2_562915447)), q);
        o[2] = Ops::add32(Ops::madd(unpack<High>(t2, z2), k(kFix3_072711026, -kFix2_562915447)), p);
        o[3] = Ops::add32(Ops::madd(unpack<High>(t3, z1), k(kFix1_501321110, -kFix0_899976223)), q);
    }

    // Final stage: out[i] for i = 0..7 from the even (tmp10..tmp13) and odd terms.
    static void combine(V tmp10, V tmp11, V tmp12, V tmp13, const V o[4], V out[8]) {
        out[0] = Ops::add32(tmp10, o[3]);
        out[7] = Ops::sub32(tmp10, o[3]);
        out[1] = Ops::add32(tmp11, o[2]);
        out[6] = Ops::sub32(tmp11, o[2]);
        out[2] = Ops::add32(tmp12, o[1]);
        out[5] = Ops::sub32(tmp12, o[1]);
        out[3] = Ops::add32(tmp13, o[0]);
        out[4] = Ops::sub32(tmp13, o[0]);
    }

    template <bool High>
    static void columnHalf(V a, V d2, V d6, V p0, V p4, V d7, V d5, V d3, V d1, V z1, V z2, V z3,
                           V z4, V z5, V out[8]) {
        const V tmp3 = Ops::madd(unpack<High>(a, d2), k(kFix0_541196100, kFix0_765366865));
        const V tmp2 = Ops::madd(unpack<High>(a, d6), k(kFix0_541196100, -kFix1_847759065));
        const V tmp0 = Ops::template slli32<kIdctConstBits>(Ops::add32(p0, p4));
        const V tmp1 = Ops::template slli32<kIdctConstBits>(Ops::sub32(p0, p4));
        V o[4];
        oddPart<High>(d7, d5, d3, d1, z1, z2, z3, z4, z5, o);
        combine(Ops::add32(tmp0, tmp3), Ops::add32(tmp1, tmp2), Ops::sub32(tmp1, tmp2),
                Ops::sub32(tmp0, tmp3), o, out);
        const V round = Ops::set1_32(1 << (kIdctColumnShift - 1));
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            out[i] = Ops::template srai32<kIdctColumnShift>(Ops::add32(out[i], round));
        }
    }

    template <bool High>
    static void rowHalf(const V c[8], V a, V z1, V z2, V z3, V z4, V z5, V out[8]) {
        const V tmp3 = Ops::madd(unpack<High>(a, c[2]), k(kFix0_541196100, kFix0_765366865));
        const V tmp2 = Ops::madd(unpack<High>(a, c[6]), k(kFix0_541196100, -kFix1_847759065));
        const V even = unpack<High>(c[0], c[4]);
        const V tmp0 = Ops::madd(even, k(kIdctOne, kIdctOne));
        const V tmp1 = Ops::madd(even, k(kIdctOne, -kIdctOne));
        V o[4];
        oddPart<High>(c[7], c[5], c[3], c[1], z1, z2, z3, z4, z5, o);
        combine(Ops::add32(tmp0, tmp3), Ops::add32(tmp1, tmp2), Ops::sub32(tmp1, tmp2),
                Ops::sub32(tmp0, tmp3), o, out);
        // (x + 2^17) >> 18 with 512 added, ready for the range limit (see below).
        const V bias = Ops::set1_32((1 << (kIdctRowShift - 1)) + (512 << kIdctRowShift));
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            out[i] = Ops::template srai32<kIdctRowShift>(Ops::add32(out[i], bias));
        }
    }

    // Transposes 8 × 8 bytes held as four vectors of two columns each (per 128-bit lane: column
    // 2i rows 0..7, then column 2i + 1 rows 0..7) into four vectors of two rows each.
    static void transposeBytes(V x[4]) {
        const V t0 = Ops::unpacklo8(x[0], x[1]);
        const V t1 = Ops::unpackhi8(x[0], x[1]);
        const V t2 = Ops::unpacklo8(x[2], x[3]);
        const V t3 = Ops::unpackhi8(x[2], x[3]);
        const V u0 = Ops::unpacklo16(t0, t2);
        const V u1 = Ops::unpackhi16(t0, t2);
        const V u2 = Ops::unpacklo16(t1, t3);
        const V u3 = Ops::unpackhi16(t1, t3);
        x[0] = Ops::unpacklo8(u0, u2);
        x[1] = Ops::unpackhi8(u0, u2);
        x[2] = Ops::unpacklo8(u1, u3);
        x[3] = Ops::unpackhi8(u1, u3);
    }

    // Returns false, having written nothing, when the block(s) need the scalar transform.
    static bool transform(const std::int16_t* const coef[], const std::uint16_t* const quant[],
                          std::uint8_t* const out[], std::ptrdiff_t stride) {
        V c[8];
        V q[8];
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r) {
            c[r] = Ops::load(coef, r);
            q[r] = Ops::load(quant, r);
        }
        // Rows 1, 2, 3, 5, 6 and 7 only ever feed multiplications: their low 16 bits suffice.
        const V d1 = Ops::mullo16(c[1], q[1]);
        const V d2 = Ops::mullo16(c[2], q[2]);
        const V d3 = Ops::mullo16(c[3], q[3]);
        const V d5 = Ops::mullo16(c[5], q[5]);
        const V d6 = Ops::mullo16(c[6], q[6]);
        const V d7 = Ops::mullo16(c[7], q[7]);
        // Rows 0 and 4 are summed and shifted at full width.
        V p0lo, p0hi, p4lo, p4hi;
        product32(c[0], q[0], p0lo, p0hi);
        product32(c[4], q[4], p4lo, p4hi);
        V bad = Ops::or_(outOfRange18(p0lo), outOfRange18(p0hi));

        const V a = Ops::add16(d2, d6);
        const V z1 = Ops::add16(d7, d1);
        const V z2 = Ops::add16(d5, d3);
        const V z3 = Ops::add16(d7, d3);
        const V z4 = Ops::add16(d5, d1);
        const V z5 = Ops::add16(z3, z4);
        V lo[8];
        V hi[8];
        columnHalf<false>(a, d2, d6, p0lo, p4lo, d7, d5, d3, d1, z1, z2, z3, z4, z5, lo);
        columnHalf<true>(a, d2, d6, p0hi, p4hi, d7, d5, d3, d1, z1, z2, z3, z4, z5, hi);

        V ws[8];
        V spread = Ops::set1_16(0);
        const V offset = Ops::set1_16(8192);
#pragma GCC unroll 8
        for (int r = 0; r < 8; ++r) {
            // Saturation maps anything beyond 16 bits outside -8192..8191 as well.
            ws[r] = Ops::packs32(lo[r], hi[r]);
            spread = Ops::or_(spread, Ops::add16(ws[r], offset));
        }
        bad = Ops::or_(bad, Ops::and_(spread, Ops::set1_16(static_cast<short>(0xC000))));
        if (!Ops::isZero(bad)) {
            return false;
        }

        transpose(ws);  // ws[k] now holds column k, one lane per row
        const V ra = Ops::add16(ws[2], ws[6]);
        const V r1 = Ops::add16(ws[7], ws[1]);
        const V r2 = Ops::add16(ws[5], ws[3]);
        const V r3 = Ops::add16(ws[7], ws[3]);
        const V r4 = Ops::add16(ws[5], ws[1]);
        const V r5 = Ops::add16(r3, r4);
        rowHalf<false>(ws, ra, r1, r2, r3, r4, r5, lo);
        rowHalf<true>(ws, ra, r1, r2, r3, r4, r5, hi);

        // The range limit: with y = ((x + 2^17) >> 18) + 512, the table entry 384 + ((y - 512) &
        // 1023) is (y & 1023) - 384 clamped to 0..255. In 16 bits: the values are small enough
        // that the saturating pack keeps them exact.
        const V mask = Ops::set1_16(1023);
        const V centre = Ops::set1_16(384);
        V columns[8];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            columns[i] = Ops::sub16(Ops::and_(Ops::packs32(lo[i], hi[i]), mask), centre);
        }
        V bytes[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            bytes[i] = Ops::packus16(columns[2 * i], columns[2 * i + 1]);
        }
        transposeBytes(bytes);  // bytes[i] holds output rows 2i and 2i + 1
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            Ops::storeTwoRows(out, stride, 2 * i, bytes[i]);
        }
        return true;
    }
};

// One block with the 128-bit operations, or with the scalar transform where it fails the
// preconditions above: the single-block kernel of both the SSE2 and the AVX2 file.
void idctSingle(const std::int16_t* coef, const std::uint16_t* quant, std::uint8_t* out,
                std::ptrdiff_t stride) {
    const std::int16_t* const coefs[] = {coef};
    const std::uint16_t* const quants[] = {quant};
    std::uint8_t* const outs[] = {out};
    if (!IdctSimd<Simd128>::transform(coefs, quants, outs, stride)) {
        idctScalar(coef, quant, out, stride);
    }
}
