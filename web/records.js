// Sound records on their way from the tool workers to the page. Every worker's walk makes the
// record of every sound, and the page keeps only those no worker has sent before: the records
// of a message go as one text with where each of them starts, so that the page reads only the
// fresh ones.

// The records (each with its index, in order) as one text, the places their texts start, their
// indexes and the last of them.
export function packRecords(sounds) {
  const texts = sounds.map((sound) => JSON.stringify(sound));
  const starts = new Int32Array(texts.length);
  let at = 0;
  texts.forEach((text, k) => {
    starts[k] = at;
    at += text.length + 1;
  });
  return {
    last: sounds[sounds.length - 1].index,
    indexes: Int32Array.from(sounds, (sound) => sound.index),
    starts,
    text: texts.join(','),
  };
}

// The records of a packed message whose index is next or later, read from the text.
export function freshRecords(packed, next) {
  if (packed.last < next) {
    return [];
  }
  let k = 0;
  while (packed.indexes[k] < next) {
    k++;
  }
  return JSON.parse(`[${packed.text.slice(packed.starts[k])}]`);
}
