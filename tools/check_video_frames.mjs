#!/usr/bin/env node
// Checks frames of a saved turntable video against the still PNG of the same view, with FFmpeg
// decoding both:
//
//   check_video_frames.mjs <still.png> <video> <background #rrggbb> <frame>[,<frame>...]
//
// Each frame listed must show a view close to the still's (the first or the last frame of a
// turn) and is checked for: the still's size; upright (much closer to the still than to the
// still turned upside down); each corner on the background colour. The first frame listed must
// also show the still's picture. Prints {"checks": {...}, "details": {...}} as JSON and exits 1
// when a check fails.
import { execFileSync } from 'node:child_process';

const [stillPath, videoPath, background, frameList] = process.argv.slice(2);
if (!frameList || !/^#[0-9a-f]{6}$/i.test(background ?? '')) {
  console.error('usage: check_video_frames.mjs <still.png> <video> <background #rrggbb> <frame>[,<frame>...]');
  process.exit(2);
}

/** Mean difference per channel (0 to 255) within which a decoded frame shows the still's picture. */
const samePictureLimit = 4;
/** A frame is upright when it differs from the still at most this share of what it differs from the still upside down. */
const uprightShare = 0.5;
/** Largest difference of a corner's mean colour from the background in any channel. */
const backgroundTolerance = 6;
/** Side of the square sampled at each corner. */
const cornerSide = 16;

function sizeOf(path) {
  const text = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=width,height', '-of', 'csv=p=0', path], {
    encoding: 'utf8',
  });
  const [width, height] = text.trim().split(',').map(Number);
  return { width, height };
}

/** The picture as 8-bit RGB rows, top row first; `frame` picks one frame of a video. */
function decode(path, frame) {
  const select = frame === undefined ? [] : ['-vf', `select=eq(n\\,${frame})`];
  const { width, height } = sizeOf(path);
  const pixels = execFileSync('ffmpeg', ['-v', 'error', '-i', path, ...select, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', 'pipe:1'], {
    maxBuffer: 64 * 1024 * 1024,
  });
  if (pixels.length !== width * height * 3) throw new Error(`${path}: no frame ${frame ?? 0} (${pixels.length} bytes decoded)`);
  return { width, height, pixels };
}

function upsideDown({ width, height, pixels }) {
  const turned = Buffer.alloc(pixels.length);
  const row = width * 3;
  for (let y = 0; y < height; y += 1) pixels.copy(turned, (height - 1 - y) * row, y * row, (y + 1) * row);
  return { width, height, pixels: turned };
}

function meanDifference(a, b) {
  let total = 0;
  for (let i = 0; i < a.pixels.length; i += 1) total += Math.abs(a.pixels[i] - b.pixels[i]);
  return total / a.pixels.length;
}

/** Mean colour of the square at each corner: top left, top right, bottom left, bottom right. */
function corners({ width, height, pixels }) {
  const origins = [
    [0, 0],
    [width - cornerSide, 0],
    [0, height - cornerSide],
    [width - cornerSide, height - cornerSide],
  ];
  return origins.map(([left, top]) => {
    const sum = [0, 0, 0];
    for (let y = top; y < top + cornerSide; y += 1) {
      for (let x = left; x < left + cornerSide; x += 1) {
        for (let c = 0; c < 3; c += 1) sum[c] += pixels[(y * width + x) * 3 + c];
      }
    }
    return sum.map((value) => Math.round(value / (cornerSide * cornerSide)));
  });
}

const expected = [1, 3, 5].map((start) => parseInt(background.slice(start, start + 2), 16));
const onBackground = (colours) => colours.every((colour) => colour.every((value, c) => Math.abs(value - expected[c]) <= backgroundTolerance));

const still = decode(stillPath);
const stillTurned = upsideDown(still);
const checks = { stillOnBackground: onBackground(corners(still)) };
const details = { still: [still.width, still.height], background, stillCorners: corners(still) };
frameList.split(',').forEach((text, order) => {
  const index = Number(text);
  const frame = decode(videoPath, index);
  const sameSize = frame.width === still.width && frame.height === still.height;
  checks[`frame${index}SameSize`] = sameSize;
  const found = { size: [frame.width, frame.height], corners: corners(frame) };
  if (sameSize) {
    found.difference = meanDifference(frame, still);
    found.upsideDownDifference = meanDifference(frame, stillTurned);
    checks[`frame${index}Upright`] = found.difference < uprightShare * found.upsideDownDifference;
    if (order === 0) checks[`frame${index}ShowsTheStill`] = found.difference <= samePictureLimit;
  }
  checks[`frame${index}OnBackground`] = onBackground(found.corners);
  details[`frame${index}`] = found;
});
console.log(JSON.stringify({ checks, details }, null, 2));
process.exit(Object.values(checks).every((passed) => passed) ? 0 : 1);
